// What an onlooker without the glasses can read of each page through the filter, per setting,
// and what the wearer reads: word recall of tesseract over the views of onlooker_views.h, beside
// the floor (the page without its text through the filter) and the ceiling (the clean page in
// every view).
//
//   quillane_privacy_bench [--out DIR] [--page NAME …] [--reference] ["red stronger leak=0.1" …]
//
// Each setting is a list of --render options. Without settings, every glasses with and without
// stronger privacy (green glasses without it: their classic dots), at lens leak 0 and 0.1. Without
// --page, every page of test_page.h. Besides each page's pictures and montage, out/surfaces.png
// holds each page's crop in the first setting, naked and through the glasses.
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

// The settings as the application comes first: its crops go into the docs.
std::vector<Setting> everySetting() {
    std::vector<Setting> all;
    for (const char* glasses : {"red", "blue", "green"}) {
        for (const char* mode : {" stronger", ""}) {
            if (std::string(glasses) == "green" && !*mode) {
                all.push_back(settingOf("green"));  // classic dots: no leak to correct
                continue;
            }
            for (const char* leak : {"0", "0.1"}) all.push_back(settingOf(std::string(glasses) + " leak=" + leak + mode));
        }
    }
    return all;
}

class Bench {
public:
    Bench(bool reference)
        : renderer_(Renderer::make(std::make_shared<cpu::CpuDevice>(reference ? cpu::Shading::reference : cpu::Shading::fast))
                        .value()),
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

    double recallOf(const GreyImage& image, const std::vector<std::string>& words) {
        return recall(wordsOf(readers_.readAll({&image})[0]), words);
    }

    Scores scores(const std::vector<View>& views, const std::vector<std::string>& words) {
        std::vector<const GreyImage*> images;
        for (const View& view : views) images.push_back(&view.image);
        const auto texts = readers_.readAll(images);
        Scores scores;
        for (std::size_t i = 0; i < views.size(); ++i) {
            const double r = recall(wordsOf(texts[i]), words);
            Score& group = scores.byGroup[views[i].group];
            if (r > group.recall || group.view.empty()) group = {r, views[i].name};
            if (r > scores.best.recall || scores.best.view.empty()) {
                scores.best = {r, views[i].name};
                scores.bestImage = &views[i].image;
            }
        }
        return scores;
    }

private:
    std::shared_ptr<Renderer> renderer_;
    ReaderPool readers_;
};

// Weber contrast of the text against the page through the glasses, in light, over the pixels
// that are pure text and pure page on the clean page: those whose brightness lies furthest from
// the blank page's and nearest to it.
double weber(const TestPage& page, const GreyImage& seen) {
    double paper = 0, text = 0;
    int papers = 0, texts = 0;
    for (std::size_t i = 0; i < seen.pixels.size(); ++i) {
        const auto brightness = [&](const Picture& picture) {
            const std::uint8_t* p = &picture.bytes[i * 4];
            return (0.2126f * p[2] + 0.7152f * p[1] + 0.0722f * p[0]) / 255.0f;
        };
        const float ink = std::abs(brightness(page.clean) - brightness(page.blank));
        const double light = Renderer::light(seen.pixels[i] / 255.0f);
        if (ink <= 0.02f) paper += light, ++papers;
        if (ink >= 0.6f) text += light, ++texts;
    }
    paper /= std::max(papers, 1);
    text /= std::max(texts, 1);
    return paper > 0 ? (paper - text) / paper : 0;
}

std::string cell(const Score& score) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", score.recall);
    return text;
}

Picture greyPicture(const GreyImage& grey) {
    Picture picture{grey.width, grey.height, std::vector<std::uint8_t>(grey.pixels.size() * 4, 255)};
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) std::fill_n(&picture.bytes[i * 4], 3, grey.pixels[i]);
    return picture;
}

// Rows of panels, each a crop of a picture at 1:1 from the corner its page names.
class Montage {
public:
    static constexpr int panelWidth = 640, panelHeight = 300, gap = 8;
    void add(const TestPage& page, std::vector<Picture> panels) { rows_.push_back({page.cropX, page.cropY, std::move(panels)}); }
    bool write(const std::string& path) const {
        if (rows_.empty()) return true;
        std::size_t columns = 0;
        for (const Row& row : rows_) columns = std::max(columns, row.panels.size());
        const int width = int(columns) * (panelWidth + gap) - gap, height = int(rows_.size()) * (panelHeight + gap) - gap;
        std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4, 255);
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            for (std::size_t p = 0; p < rows_[r].panels.size(); ++p) {
                const Picture& panel = rows_[r].panels[p];
                for (int y = 0; y < panelHeight; ++y) {
                    const std::uint8_t* src =
                        panel.bytes.data() + (std::size_t(y + rows_[r].y) * panel.width + rows_[r].x) * 4;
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
    struct Row {
        int x, y;
        std::vector<Picture> panels;
    };
    std::vector<Row> rows_;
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

void printGroups(const Scores& scores) {
    for (const char* group : groups) std::printf(" %s |", cell(scores.byGroup.at(group)).c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// The page's table, its pictures and montage in `out`; the first setting's crops, naked and
// through the glasses, go on to `surfaces`.
void measure(Bench& bench, const TestPage& page, const std::vector<Setting>& settings, const std::string& out,
             Montage& surfaces) {
    std::filesystem::create_directories(out);
    writePicture(out + "/page.png", page.clean);
    const auto words = wordsOf(page.text);
    std::printf("\n### Page \"%s\": %zu words, %d × %d pixels at scale 2\n\n", page.name.c_str(), words.size(),
                page.clean.width, page.clean.height);
    const Scores ceiling = bench.scores(onlookerViews(page.clean), words);
    std::printf("| setting | wearer | Weber | best onlooker | its view | sharp | blurred | 0.5 m | 1 m | 2 m |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| clean page (ceiling) | | | %s | %s |", cell(ceiling.best).c_str(), ceiling.best.view.c_str());
    printGroups(ceiling);

    Montage montage;
    std::map<std::string, std::string> floors;
    for (const Setting& setting : settings) {
        const Picture filtered = bench.filtered(page.clean, setting);
        const GreyImage seen = bench.throughGlasses(filtered, setting.settings);
        const double wearer = bench.recallOf(seen, words);
        const auto views = onlookerViews(filtered);
        const Scores onlooker = bench.scores(views, words);
        std::printf("| %s | %.2f | %.2f | %s | %s |", setting.name.c_str(), wearer, weber(page, seen),
                    cell(onlooker.best).c_str(), onlooker.best.view.c_str());
        printGroups(onlooker);
        montage.add(page, {filtered, greyPicture(*onlooker.bestImage), greyPicture(seen)});
        if (&setting == &settings.front()) surfaces.add(page, {filtered, greyPicture(seen)});
        writePicture(out + "/" + slug(setting.name) + ".png", filtered);
        writeGrey(out + "/" + slug(setting.name) + "-best-view.png", *onlooker.bestImage);
        writeGrey(out + "/" + slug(setting.name) + "-through-glasses.png", seen);

        // The floor: chance hits on the page without its text through the same setting.
        const Scores floor = bench.scores(onlookerViews(bench.filtered(page.blank, setting)), words);
        floors[setting.name] = cell(floor.best) + " | " + floor.best.view;
    }
    std::printf("\n| page without its text (floor) | best onlooker | its view |\n|---|---|---|\n");
    for (const Setting& setting : settings) std::printf("| %s | %s |\n", setting.name.c_str(), floors[setting.name].c_str());
    std::fflush(stdout);
    if (!montage.write(out + "/montage.png")) std::fprintf(stderr, "can't write %s/montage.png\n", out.c_str());
}

int run(int argc, char** argv) {
    std::string out = "out/privacy";
    bool reference = false;
    std::vector<std::string> chosenPages;
    std::vector<Setting> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else if (arg == "--page" && i + 1 < argc) chosenPages.push_back(argv[++i]);
        else if (arg == "--reference") reference = true;
        else settings.push_back(settingOf(arg));
    }
    if (settings.empty()) settings = everySetting();
    std::vector<TestPage> pages = makeTestPages();
    if (!chosenPages.empty()) {
        std::erase_if(pages, [&](const TestPage& page) {
            return std::find(chosenPages.begin(), chosenPages.end(), page.name) == chosenPages.end();
        });
        if (pages.size() != chosenPages.size()) throw std::runtime_error("unknown page; the pages: light dark mixed large");
    }

    Bench bench(reference);
    std::printf("Recall of tesseract (LSTM, automatic page layout), 0 … 1.\n");
    Montage surfaces;
    for (const TestPage& page : pages) measure(bench, page, settings, out + "/" + page.name, surfaces);
    if (!surfaces.write(out + "/surfaces.png")) std::fprintf(stderr, "can't write %s/surfaces.png\n", out.c_str());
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
