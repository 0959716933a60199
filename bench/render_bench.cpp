// The offline filter's costs on a 3024 × 1964 page (a 1512 × 982 point display at scale 2):
// the software GPU's render next to a plain copy, each stage of --render, and the whole process.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/renderer.h"
#include "offline/through_glasses.h"
#include "platform/image_files.h"

namespace {

using namespace quillane;

// The stage benchmarks do their preparation (decoding the page, making a renderer, filtering a
// picture) before the `for (auto _ : state)` loop, so that the loop times one stage alone.
// PageOnGpu takes the page from decodedPage() into a source texture and renders it to a target,
// and filteredPage() reads that target back as input for the encoding and ThroughGlasses runs.
// These stages share one fixed size, four bytes to a pixel. RenderCommand uses none of this and
// starts the executable through a shell.
constexpr int width = 3024, height = 1964;
const char* const page = QUILLANE_SAMPLE_PAGE;

// The buffer follows the image's own size, but callers upload and count width × height, so the
// sample page must be exactly that: 3024 × 1964 × 4 = 23,756,544 bytes.
std::vector<std::uint8_t> decodedPage() {
    auto image = image_files::open(page);
    std::vector<std::uint8_t> buffer(std::size_t(image->width()) * image->height() * 4);
    image->draw(buffer);
    return buffer;
}

void setMegapixels(benchmark::State& state) {
    // Call this after the loop, when iterations() is final. A pass counts 5.94 megapixels, and
    // kIsRate divides the sum by the elapsed time.
    state.counters["Mpx/s"] = benchmark::Counter(double(width) * height * state.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
}

// The decoded page in a source texture, and a target of its size, on the software GPU.
struct PageOnGpu {
    // Must stay the first member: members initialise in this order, and texture() needs the
    // renderer's device.
    std::shared_ptr<Renderer> renderer = Renderer::make().value();
    std::shared_ptr<gpu::Texture> source = texture();
    std::shared_ptr<gpu::Texture> target = texture();

    PageOnGpu() {
        const auto pixels = decodedPage();
        source->replaceRegion({0, 0, width, height}, 0, pixels.data(), width * 4);
    }
    std::shared_ptr<gpu::Texture> texture() const {
        auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, width, height, false);
        // One descriptor serves both textures, so it allows reading for the source and rendering
        // for the target.
        descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
        return renderer->device()->newTexture(descriptor);
    }
    void render(const FilterSettings& settings) const {
        renderer->render(source, target, settings, 2.0f, BrightnessWeights::sRGB, nullptr, true, nullptr);
    }
};

void Render(benchmark::State& state, Glasses glasses) {
    const PageOnGpu page;
    for (auto _ : state) page.render({glasses, false, 0.13f, 0.1f});
    setMegapixels(state);
}
void RenderClassic(benchmark::State& state) { Render(state, Glasses::green); }
void RenderEqualBrightness(benchmark::State& state) { Render(state, Glasses::red); }
BENCHMARK(RenderClassic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderEqualBrightness)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainCopy(benchmark::State& state) {
    const auto from = decodedPage();
    // Filled with zeros here, so its memory is already in use before the first timed copy.
    std::vector<std::uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Keeps the compiler from dropping a copy that nothing reads.
        benchmark::DoNotOptimize(to.data());
    }
    setMegapixels(state);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodedPage());
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filtered picture as --render writes it.
std::vector<std::uint8_t> filteredPage(Glasses glasses) {
    const PageOnGpu page;
    // Other settings keep their defaults here, unlike in Render().
    page.render({glasses});
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    page.target->getBytes(pixels.data(), width * 4, {0, 0, width, height}, 0);
    return pixels;
}

// Encoding at a zlib level with a set of row filters: time, and the file's size.
void Encode(benchmark::State& state, bool throughGlasses) {
    auto pixels = filteredPage(Glasses::red);
    // Changes the pixels in place, before timing starts.
    if (throughGlasses) seeThroughGlasses(pixels, {});
    const image_files::PngSettings settings{int(state.range(0)), int(state.range(1))};
    std::size_t bytes = 0;
    for (auto _ : state) bytes = image_files::encodePNG(pixels, width, height, settings)->size();
    state.counters["MB"] = double(bytes) / 1e6;
}
void EncodeFiltered(benchmark::State& state) { Encode(state, false); }
void EncodeThroughGlasses(benchmark::State& state) { Encode(state, true); }
void pngSettings(benchmark::internal::Benchmark* b) {
    for (int level : {1, 6}) {
        // Encode() reads these by position: the level as range(0), the filters as range(1). Two
        // levels by four filter sets make eight runs.
        for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_ALL_FILTERS}) b->Args({level, filters});
    }
    b->ArgNames({"level", "filters"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(EncodeFiltered)->Apply(pngSettings);
BENCHMARK(EncodeThroughGlasses)->Apply(pngSettings);

void ThroughGlasses(benchmark::State& state) {
    const auto filtered = filteredPage(Glasses::red);
    for (auto _ : state) {
        // A fresh copy for each pass, because the next call overwrites its input; the copy is part
        // of the measured time.
        auto pixels = filtered;
        // Arguments are whole numbers, so the last setting comes in tenths: Arg(1) gives 0.1.
        seeThroughGlasses(pixels, {Glasses::red, false, 0.13f, float(state.range(0)) / 10});
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(ThroughGlasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole `quillane --render` process, as a user runs it.
void RenderCommand(benchmark::State& state) {
    const std::string command = std::string("'") + QUILLANE_EXECUTABLE + "' --render '" + page + "' /tmp/quillane-bench.png red leak=0.1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("render failed");
    }
}
// Wall time matters here, since the work happens in a child process, outside this one's CPU time.
BENCHMARK(RenderCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
