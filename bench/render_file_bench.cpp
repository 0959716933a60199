// The stages of --render on the sample page, and the whole process next to ImageMagick's plain
// copy of the same file.
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench_support.h"
#include "filter/renderer.h"
#include "offline/through_glasses.h"
#include "platform/image_files.h"
#include "platform/page_buffer.h"

namespace quillane::bench {

namespace {

// As --render decodes: into fresh memory.
void Decode(benchmark::State& state) {
    for (auto _ : state) {
        auto image = image_files::open(pagePath);
        PageBuffer buffer(std::size_t(image->width()) * image->height() * 4);
        if (!image->draw(buffer.bytes())) state.SkipWithError("can't decode the page");
    }
}

// The filtered page as --render writes it.
std::vector<std::uint8_t> filteredPage(const FilterSettings& settings) {
    auto renderer = Renderer::make().value();
    auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, pageWidth, pageHeight, false);
    descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    auto source = renderer->device()->newTexture(descriptor), target = renderer->device()->newTexture(descriptor);
    std::vector<std::uint8_t> pixels = decodedPage();
    const gpu::Region whole{0, 0, pageWidth, pageHeight};
    source->replaceRegion(whole, 0, pixels.data(), pageWidth * 4);
    renderer->render(source, target, settings, 2.0f, BrightnessWeights::sRGB, nullptr, true, nullptr);
    target->getBytes(pixels.data(), pageWidth * 4, whole, 0);
    return pixels;
}

const FilterSettings red{Glasses::red, false, 0.13f, 0.1f};

void ThroughGlasses(benchmark::State& state) {
    const auto filtered = filteredPage(red);
    std::vector<std::uint8_t> grey(std::size_t(pageWidth) * pageHeight);
    const FilterSettings settings{Glasses::red, false, 0.13f, float(state.range(0)) / 10};
    for (auto _ : state) {
        seeThroughGlasses(filtered, grey, settings);
        benchmark::DoNotOptimize(grey.data());
    }
}

// Encoding at a zlib level with a set of row filters: time, and the file's size.
void Encode(benchmark::State& state, bool throughGlasses) {
    const auto filtered = filteredPage(red);
    std::vector<std::uint8_t> grey(std::size_t(pageWidth) * pageHeight);
    seeThroughGlasses(filtered, grey, red);
    const image_files::PngSettings settings{int(state.range(0)), int(state.range(1))};
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = (throughGlasses ? image_files::encodeGreyPNG(grey, pageWidth, pageHeight, settings)
                                : image_files::encodePNG(filtered, pageWidth, pageHeight, settings))
                    ->size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
void EncodeFiltered(benchmark::State& state) { Encode(state, false); }
void EncodeThroughGlasses(benchmark::State& state) { Encode(state, true); }

void pngSettings(benchmark::internal::Benchmark* b) {
    for (int level : {1, 6}) {
        for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_ALL_FILTERS}) b->Args({level, filters});
    }
    b->ArgNames({"level", "filters"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Seconds that a shell command takes, or none when it fails.
std::optional<double> timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole `quillane --render` process, as a user runs it, and ImageMagick's plain copy of the
// same file (scripts/bench installs it), in turns, so that both meet the same machine; "ratio"
// is the first's time over the second's.
void RenderCommandVsImageMagick(benchmark::State& state) {
    const std::string render = std::string("'") + QUILLANE_EXECUTABLE + "' --render '" + pagePath +
                               "' /tmp/quillane-bench.png red leak=0.1";
    const std::string copy = std::string("convert '") + pagePath + "' /tmp/quillane-bench-copy.png";
    double renderSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto r = timed(render), c = timed(copy);
        if (!r || !c) {
            state.SkipWithError("a command failed");
            return;
        }
        renderSeconds += *r;
        copySeconds += *c;
    }
    const double n = double(state.iterations());
    state.counters["render_ms"] = renderSeconds / n * 1000;
    state.counters["imagemagick_ms"] = copySeconds / n * 1000;
    state.counters["ratio"] = renderSeconds / copySeconds;
}

}  // namespace

void registerRenderFileBenchmarks() {
    benchmark::RegisterBenchmark("Decode", Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ThroughGlasses", ThroughGlasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("EncodeFiltered", EncodeFiltered)->Apply(pngSettings);
    benchmark::RegisterBenchmark("EncodeThroughGlasses", EncodeThroughGlasses)->Apply(pngSettings);
    benchmark::RegisterBenchmark("RenderCommandVsImageMagick", RenderCommandVsImageMagick)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
}

}  // namespace quillane::bench
