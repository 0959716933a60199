#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace quillane::privacy {

// A grey picture, one byte per pixel, rows without gaps.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Tesseract's English reader, one per thread.
class WordReader {
public:
    WordReader();
    ~WordReader();
    // The text tesseract finds in the picture; what it found before a time limit when the
    // picture is noise that it could labour over for minutes.
    std::string read(const GreyImage& image);

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// The words of a text as they are compared: lower case, without the punctuation around them.
std::vector<std::string> wordsOf(std::string_view text);

// The share of the page's words that were found, each as often as the page has it, in any order.
double recall(const std::vector<std::string>& found, const std::vector<std::string>& page);

}  // namespace quillane::privacy

namespace quillane::privacy {

// Readers for every core, kept between batches: reads many pictures at once.
class ReaderPool {
public:
    explicit ReaderPool(int readers);
    std::vector<std::string> readAll(const std::vector<const GreyImage*>& images);

private:
    std::vector<std::unique_ptr<WordReader>> readers_;
};

}  // namespace quillane::privacy
