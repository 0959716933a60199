// One frame of the filter on the software GPU, the reference and the fast path side by side,
// next to a plain copy of the same buffer; and the one-time builds of the fast path.
#include <cstring>
#include <future>
#include <random>
#include <string>

#include "bench_support.h"
#include "filter/renderer.h"
#include "platform/cpu/cpu_device.h"
#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/gpu_engine.h"
#include "platform/cpu/shading_table.h"

namespace quillane::bench {

namespace {

// A display's pixels and its scale: a 1512 × 982 point display at scale 2, a 1080p one at 1.
struct Size {
    int width, height;
    float pointSize;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
constexpr Size sizes[] = {{pageWidth, pageHeight, 2.0f}, {1920, 1080, 1.0f}};

enum class Picture { page, noise };

// The top-left of the sample page, or noise: every pixel random, the worst case.
std::vector<std::uint8_t> pixelsOf(Picture picture, Size size) {
    std::vector<std::uint8_t> pixels(std::size_t(size.width) * size.height * 4);
    if (picture == Picture::noise) {
        std::mt19937 random(1);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(random());
        return pixels;
    }
    const auto page = decodedPage();
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(pixels.data() + std::size_t(y) * size.width * 4, page.data() + std::size_t(y) * pageWidth * 4,
                    std::size_t(size.width) * 4);
    }
    return pixels;
}

// A picture in a source texture and a target of its size on a software GPU.
struct Frame {
    std::shared_ptr<Renderer> renderer;
    std::shared_ptr<gpu::Texture> source, target;

    Frame(cpu::Shading shading, Picture picture, Size size)
        : renderer(Renderer::make(std::make_shared<cpu::CpuDevice>(shading)).value()),
          source(texture(size)),
          target(texture(size)) {
        source->replaceRegion({0, 0, size.width, size.height}, 0, pixelsOf(picture, size).data(),
                              std::size_t(size.width) * 4);
    }
    std::shared_ptr<gpu::Texture> texture(Size size) const {
        auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, size.width, size.height, false);
        descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
        return renderer->device()->newTexture(descriptor);
    }
    void render(const FilterSettings& settings, float pointSize) const {
        renderer->render(source, target, settings, pointSize, BrightnessWeights::sRGB, nullptr, true, nullptr);
    }
};

// Classic mode with green glasses, equal brightness with red glasses and a lens leak, and the same
// with stronger privacy.
const FilterSettings classic{Glasses::green}, equalBrightness{Glasses::red, false, 0.13f, 0.1f},
    strongerPrivacy{Glasses::red, false, 0.13f, 0.1f, true};

void FilterFrame(benchmark::State& state, cpu::Shading shading, Picture picture, Size size,
                 const FilterSettings& settings) {
    const Frame frame(shading, picture, size);
    // The first frame of a size and settings builds the pattern and table; the rest reuse them.
    frame.render(settings, size.pointSize);
    for (auto _ : state) frame.render(settings, size.pointSize);
    setMegapixels(state, size.width, size.height);
}

void PlainCopy(benchmark::State& state, Size size) {
    const auto from = pixelsOf(Picture::noise, size);
    std::vector<std::uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    setMegapixels(state, size.width, size.height);
}

// The pattern is built on the engine's scheduler, as a draw builds it.
void PatternBuild(benchmark::State& state, Size size, const FilterSettings& settings) {
    const program::Uniforms uniforms = Renderer::uniforms(settings, size.pointSize, BrightnessWeights::sRGB);
    for (auto _ : state) {
        std::promise<void> built;
        cpu::GpuEngine::shared().execute([&] {
            benchmark::DoNotOptimize(cpu::DotPattern(cpu::DotPattern::keyOf(size.width, size.height, uniforms)).bytes());
            built.set_value();
        });
        built.get_future().wait();
    }
}

void TableBuild(benchmark::State& state, const FilterSettings& settings) {
    const program::Uniforms uniforms = Renderer::uniforms(settings, 2.0f, BrightnessWeights::sRGB);
    for (auto _ : state) benchmark::DoNotOptimize(cpu::ShadingTable(uniforms).bytes());
}

}  // namespace

void registerFilterBenchmarks() {
    const std::pair<const char*, cpu::Shading> shadings[] = {{"reference", cpu::Shading::reference},
                                                             {"fast", cpu::Shading::fast}};
    const std::pair<const char*, Picture> pictures[] = {{"page", Picture::page}, {"noise", Picture::noise}};
    const std::pair<const char*, const FilterSettings*> modes[] = {
        {"classic", &classic}, {"equalBrightness", &equalBrightness}, {"strongerPrivacy", &strongerPrivacy}};
    for (const Size& size : sizes) {
        for (const auto& [modeName, settings] : modes) {
            for (const auto& [pictureName, picture] : pictures) {
                for (const auto& [shadingName, shading] : shadings) {
                    const std::string name =
                        "FilterFrame/" + size.name() + "/" + modeName + "/" + pictureName + "/" + shadingName;
                    benchmark::RegisterBenchmark(name.c_str(), FilterFrame, shading, picture, size, *settings)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
        benchmark::RegisterBenchmark(("PlainCopy/" + size.name()).c_str(), PlainCopy, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("PatternBuild/" + size.name()).c_str(), PatternBuild, size, classic)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("PatternBuild/" + size.name() + "/strongerPrivacy").c_str(), PatternBuild, size,
                                     strongerPrivacy)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const auto& [modeName, settings] : modes) {
        benchmark::RegisterBenchmark(("TableBuild/" + std::string(modeName)).c_str(), TableBuild, *settings)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace quillane::bench
