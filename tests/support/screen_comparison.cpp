#include "support/screen_comparison.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/eventually.h"

namespace quillane::test {

int largestDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return 255;
    int largest = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) largest = std::max(largest, std::abs(a.bytes[i] - b.bytes[i]));
    return largest;
}

int standingOut(const Pixels& picture, int x, int y, int width, int height) {
    const std::uint8_t* background = picture.at(x, y);
    int count = 0;
    for (int py = y; py < y + height; ++py) {
        for (int px = x; px < x + width; ++px) {
            const std::uint8_t* pixel = picture.at(px, py);
            count += std::abs(pixel[0] - background[0]) + std::abs(pixel[1] - background[1]) + std::abs(pixel[2] - background[2]) > 150;
        }
    }
    return count;
}

testing::AssertionResult comesToShow(const std::function<Pixels()>& shot, const Pixels& expected) {
    Pixels shown;
    int difference = 255;
    if (eventually([&] { return (difference = largestDifference(shown = shot(), expected)) <= 2; })) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure() << "the screen differs by up to " << difference << " of 255";
    // Where the tests run out of sight (a virtual machine, CI), the pictures tell what went wrong.
    if (const char* folder = std::getenv("QUILLANE_TEST_FAILED_PICTURES")) {
        static int failures = 0;
        const std::string name = std::string(folder) + "/" + std::to_string(++failures);
        std::filesystem::create_directories(folder);
        savePNG(shown, name + "-shown.png");
        savePNG(expected, name + "-expected.png");
        failure << " (" << name << "-shown.png, -expected.png)";
    }
    return failure;
}

}  // namespace quillane::test
