// What an onlooker without the glasses can read of a page through the filter, per setting, and
// what the wearer reads: word recall of tesseract over the views of onlooker_views.h, beside the
// floor (a blank page through the filter) and the ceiling (the clean page in every view).
//
//   quillane_privacy_bench [--out DIR] [--montage FILE] [--reference] ["red stronger leak=0.1" …]
//
// Each setting is a list of --render options. Without settings, every glasses, text level, lens
// leak 0 and 0.1, with and without stronger privacy (green glasses without it: their classic dots).
#include <QGuiApplication>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "filter/renderer.h"
#include "offline/render_options.h"
#include "offline/through_glasses.h"
#include "platform/cpu/cpu_device.h"
#include "platform/files.h"
#include "platform/image_files.h"
#include "privacy/onlooker_views.h"
#include "privacy/test_page.h"
#include "privacy/word_reader.h"

namespace quillane::privacy {
namespace {

const char* const groups[] = {"sharp", "blurred", "0.5 m", "1 m", "2 m"};

struct Setting {
    std::string name;
    FilterSettings settings;
};

struct Score {
    double recall = 0;
    std::string view;
};

// The best recall of each group and over all views, with the view that gave it.
struct Scores {
    std::map<std::string, Score> byGroup;
    Score best;
    const GreyImage* bestImage = nullptr;
};

std::string describe(const FilterSettings& s) {
    std::ostringstream out;
    out << s.glasses.rawValue();
    if (s.equalBrightnessChannels()) out << " text=" << s.textLevel << " leak=" << s.lensLeak;
    if (s.invert) out << " invert";
    if (s.strongerPrivacy) out << " stronger";
    return out.str();
}

Setting settingOf(const std::string& words) {
    std::istringstream stream(words);
    std::vector<std::string> options;
    for (std::string word; stream >> word;) options.push_back(word);
    const auto settings = parseOptions(options);
    if (!settings) throw std::runtime_error(settings.error().localizedDescription);
    return {describe(*settings), *settings};
}

std::vector<Setting> everySetting() {
    std::vector<Setting> all;
    const auto addLevelsAndLeaks = [&](const std::string& glasses, bool stronger) {
        for (float leak : {0.0f, 0.1f})
            for (const TextLevel& level : FilterSettings::textLevels) {
                std::ostringstream words;
                words << glasses << " text=" << level.level << " leak=" << leak << (stronger ? " stronger" : "");
                all.push_back(settingOf(words.str()));
            }
    };
    for (const char* glasses : {"red", "blue"})
        for (bool stronger : {false, true}) addLevelsAndLeaks(glasses, stronger);
    all.push_back(settingOf("green"));
    addLevelsAndLeaks("green", true);
    return all;
}

class Bench {
public:
    Bench(bool reference)
        : renderer_(Renderer::make(std::make_shared<cpu::CpuDevice>(reference ? cpu::Shading::reference : cpu::Shading::fast))
                        .value()),
          page_(makeTestPage()),
          words_(wordsOf(page_.text)),
          readers_(int(std::max(1u, std::thread::hardware_concurrency()))) {}

    Picture filtered(const Picture& source, const Setting& setting) const {
        const program::Uniforms uniforms = Renderer::uniforms(setting.settings, 2.0f, BrightnessWeights::sRGB);
        auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, source.width, source.height, false);
        auto input = renderer_->device()->newTexture(descriptor);
        auto output = renderer_->device()->newTexture(descriptor);
        const gpu::Region whole{0, 0, source.width, source.height};
        input->replaceRegion(whole, 0, source.bytes.data(), std::size_t(source.width) * 4);
        renderer_->render(input, output, uniforms, nullptr, true, nullptr);
        Picture result{source.width, source.height, std::vector<std::uint8_t>(source.bytes.size())};
        output->getBytes(result.bytes.data(), std::size_t(source.width) * 4, whole, 0);
        return result;
    }

    GreyImage throughGlasses(const Picture& filteredPage, const FilterSettings& settings) const {
        GreyImage grey{filteredPage.width, filteredPage.height,
                       std::vector<std::uint8_t>(std::size_t(filteredPage.width) * filteredPage.height)};
        seeThroughGlasses(filteredPage.bytes, grey.pixels, settings);
        return grey;
    }

    double recallOf(const GreyImage& image) { return recall(wordsOf(readers_.readAll({&image})[0]), words_); }

    Scores scores(const std::vector<View>& views) {
        std::vector<const GreyImage*> images;
        for (const View& view : views) images.push_back(&view.image);
        const auto texts = readers_.readAll(images);
        Scores scores;
        for (std::size_t i = 0; i < views.size(); ++i) {
            const double r = recall(wordsOf(texts[i]), words_);
            Score& group = scores.byGroup[views[i].group];
            if (r > group.recall || group.view.empty()) group = {r, views[i].name};
            if (r > scores.best.recall || scores.best.view.empty()) {
                scores.best = {r, views[i].name};
                scores.bestImage = &views[i].image;
            }
        }
        return scores;
    }

    // Weber contrast of the text against the page through the glasses, in light, over the pixels
    // that are pure text and pure page on the clean page.
    double weber(const GreyImage& seen) const {
        double page = 0, text = 0;
        int pages = 0, texts = 0;
        for (std::size_t i = 0; i < seen.pixels.size(); ++i) {
            const std::uint8_t* p = &page_.clean.bytes[i * 4];
            const float brightness = (0.2126f * p[2] + 0.7152f * p[1] + 0.0722f * p[0]) / 255.0f;
            const double light = Renderer::light(seen.pixels[i] / 255.0f);
            if (brightness >= 0.92f) page += light, ++pages;
            if (brightness <= 0.08f) text += light, ++texts;
        }
        page /= std::max(pages, 1);
        text /= std::max(texts, 1);
        return page > 0 ? (page - text) / page : 0;
    }

    const TestPage& page() const { return page_; }

private:
    std::shared_ptr<Renderer> renderer_;
    TestPage page_;
    std::vector<std::string> words_;
    ReaderPool readers_;
};

std::string cell(const Score& score) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", score.recall);
    return text;
}

// Rows of three panels: the filtered picture, the best onlooker view, what the glasses see; each
// a crop of the page's top-left corner at 1:1.
class Montage {
public:
    static constexpr int panelWidth = 640, panelHeight = 300, gap = 8;
    void add(const Picture& filtered, const GreyImage& best, const GreyImage& seen) {
        rows_.push_back({filtered, greyPicture(best), greyPicture(seen)});
    }
    bool write(const std::string& path) const {
        if (rows_.empty()) return true;
        const int width = 3 * panelWidth + 2 * gap, height = int(rows_.size()) * (panelHeight + gap) - gap;
        std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4, 255);
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            for (int p = 0; p < 3; ++p) {
                const Picture& panel = rows_[r][p];
                for (int y = 0; y < panelHeight; ++y) {
                    const std::uint8_t* src = panel.bytes.data() + (std::size_t(y + 40) * panel.width + 40) * 4;
                    std::uint8_t* dst = bytes.data() + ((r * (panelHeight + gap) + y) * std::size_t(width) +
                                                        p * (panelWidth + gap)) * 4;
                    std::copy(src, src + panelWidth * 4, dst);
                }
            }
        }
        const auto png = image_files::encodePNG(bytes, width, height);
        return png && files::writeFile(path, *png).has_value();
    }

private:
    static Picture greyPicture(const GreyImage& grey) {
        Picture picture{grey.width, grey.height, std::vector<std::uint8_t>(grey.pixels.size() * 4, 255)};
        for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
            std::fill_n(&picture.bytes[i * 4], 3, grey.pixels[i]);
        }
        return picture;
    }
    std::vector<std::array<Picture, 3>> rows_;
};

void writePicture(const std::string& path, const Picture& picture) {
    if (const auto png = image_files::encodePNG(picture.bytes, picture.width, picture.height)) files::writeFile(path, *png);
}

void writeGrey(const std::string& path, const GreyImage& grey) {
    if (const auto png = image_files::encodeGreyPNG(grey.pixels, grey.width, grey.height)) files::writeFile(path, *png);
}

std::string slug(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

int run(int argc, char** argv) {
    std::string out = "out/privacy", montagePath;
    bool reference = false;
    std::vector<Setting> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else if (arg == "--montage" && i + 1 < argc) montagePath = argv[++i];
        else if (arg == "--reference") reference = true;
        else settings.push_back(settingOf(arg));
    }
    if (settings.empty()) settings = everySetting();
    if (montagePath.empty()) montagePath = out + "/montage.png";
    std::filesystem::create_directories(out);

    Bench bench(reference);
    writePicture(out + "/page.png", bench.page().clean);
    std::printf("Page: %zu words, %d × %d pixels at scale 2; recall of tesseract %s.\n\n",
                wordsOf(bench.page().text).size(), bench.page().clean.width, bench.page().clean.height,
                "(LSTM, automatic page layout)");

    const auto cleanViews = onlookerViews(bench.page().clean);
    const Scores ceiling = bench.scores(cleanViews);
    std::printf("| setting | wearer | Weber | best onlooker | view | sharp | blurred | 0.5 m | 1 m | 2 m |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| clean page (ceiling) | | | %s | %s |", cell(ceiling.best).c_str(), ceiling.best.view.c_str());
    for (const char* group : groups) std::printf(" %s |", cell(ceiling.byGroup.at(group)).c_str());
    std::printf("\n");
    std::fflush(stdout);

    Montage montage;
    std::map<std::string, std::string> floors;
    for (const Setting& setting : settings) {
        const Picture filtered = bench.filtered(bench.page().clean, setting);
        const GreyImage seen = bench.throughGlasses(filtered, setting.settings);
        const double wearer = bench.recallOf(seen);
        const auto views = onlookerViews(filtered);
        const Scores onlooker = bench.scores(views);
        std::printf("| %s | %.2f | %.2f | %s | %s |", setting.name.c_str(), wearer, bench.weber(seen),
                    cell(onlooker.best).c_str(), onlooker.best.view.c_str());
        for (const char* group : groups) std::printf(" %s |", cell(onlooker.byGroup.at(group)).c_str());
        std::printf("\n");
        std::fflush(stdout);
        montage.add(filtered, *onlooker.bestImage, seen);
        writePicture(out + "/" + slug(setting.name) + ".png", filtered);
        writeGrey(out + "/" + slug(setting.name) + "-best-view.png", *onlooker.bestImage);
        writeGrey(out + "/" + slug(setting.name) + "-through-glasses.png", seen);

        // The floor: chance hits on a blank page through the same glasses and mode.
        const std::string kind =
            std::string(setting.settings.glasses.rawValue()) + (setting.settings.strongerPrivacy ? " stronger" : "");
        if (!floors.contains(kind)) {
            const Scores floor = bench.scores(onlookerViews(bench.filtered(bench.page().blank, setting)));
            floors[kind] = cell(floor.best) + " | " + floor.best.view;
        }
    }
    std::printf("\n| blank page through (floor) | best onlooker | view |\n|---|---|---|\n");
    for (const auto& [kind, floor] : floors) std::printf("| %s | %s |\n", kind.c_str(), floor.c_str());
    if (!montage.write(montagePath)) std::fprintf(stderr, "can't write %s\n", montagePath.c_str());
    return 0;
}

}  // namespace
}  // namespace quillane::privacy

int main(int argc, char** argv) {
    // Tesseract's OpenMP threads would fight over the cores with our own readers; the limit is
    // read when the library loads, so the program starts itself again with it.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    try {
        return quillane::privacy::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
