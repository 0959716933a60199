#pragma once

#include "filter/filter_settings.h"

namespace quillane::test {

// The settings of the application as it comes, before anything is stored: red glasses with
// Stronger Privacy.
inline const FilterSettings asItComes{Glasses::red, false, 0.13f, 0.0f, true};

}  // namespace quillane::test
