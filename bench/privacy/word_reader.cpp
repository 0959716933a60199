#include "privacy/word_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillane::privacy {

namespace {

// Long enough for a page of text; noise can keep tesseract busy far longer.
constexpr int deadlineMilliseconds = 20000;

}  // namespace

WordReader::WordReader() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("tesseract has no English data (tesseract-ocr-eng)");
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    // The page is drawn at 144 pixels per inch (scale 2), so tesseract need not guess.
    api_->SetVariable("user_defined_dpi", "144");
    api_->SetVariable("debug_file", "/dev/null");
}

WordReader::~WordReader() { api_->End(); }

std::string WordReader::read(const GreyImage& image) {
    api_->SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(deadlineMilliseconds);
    api_->Recognize(&monitor);
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    api_->Clear();
    return text ? std::string(text.get()) : std::string();
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream stream{std::string(text)};
    std::string word;
    const auto alphanumeric = [](unsigned char c) { return std::isalnum(c) != 0; };
    while (stream >> word) {
        std::size_t first = 0, end = word.size();
        while (first < end && !alphanumeric(word[first])) ++first;
        while (end > first && !alphanumeric(word[end - 1])) --end;
        if (first == end) continue;
        std::string cleaned = word.substr(first, end - first);
        for (char& c : cleaned) c = char(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(std::move(cleaned));
    }
    return words;
}

double recall(const std::vector<std::string>& found, const std::vector<std::string>& page) {
    std::map<std::string, int> left;
    for (const auto& word : page) ++left[word];
    int hits = 0;
    for (const auto& word : found) {
        auto it = left.find(word);
        if (it != left.end() && it->second > 0) {
            --it->second;
            ++hits;
        }
    }
    return page.empty() ? 0.0 : double(hits) / double(page.size());
}

}  // namespace quillane::privacy

namespace quillane::privacy {

ReaderPool::ReaderPool(int readers) {
    for (int i = 0; i < std::max(readers, 1); ++i) readers_.push_back(std::make_unique<WordReader>());
}

std::vector<std::string> ReaderPool::readAll(const std::vector<const GreyImage*>& images) {
    std::vector<std::string> texts(images.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (auto& reader : readers_) {
        threads.emplace_back([&, r = reader.get()] {
            for (std::size_t i; (i = next++) < images.size();) texts[i] = r->read(*images[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    return texts;
}

}  // namespace quillane::privacy
