#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "support/images.h"

namespace quillane::test {

// The largest difference of one channel between two pictures; 255 when their sizes differ.
int largestDifference(const Pixels& a, const Pixels& b);
// How many pixels of the box stand out from the one at its top-left corner, the background (an
// icon on a bar): by more than 150 in their channels' differences added up.
int standingOut(const Pixels& picture, int x, int y, int width, int height);
// Whether the screen `shot` comes to show `expected` within ±2 of 255. On failure, with
// QUILLANE_TEST_FAILED_PICTURES set to a folder, the shown and the expected picture are left
// there as PNGs.
testing::AssertionResult comesToShow(const std::function<Pixels()>& shot, const Pixels& expected);

}  // namespace quillane::test
