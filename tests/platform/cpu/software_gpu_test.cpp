#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "filter/renderer.h"
#include "platform/cpu/cpu_device.h"
#include "platform/cpu/draw.h"
#include "support/eventually.h"
#include "support/images.h"
#include "support/textures.h"

namespace quillane {
namespace {

TEST(SoftwareGpu, CompilesOnlyTheBuiltInProgram) {
    cpu::CpuDevice device;
    auto library = device.newLibraryWithSource(program::source);
    ASSERT_TRUE(library);
    EXPECT_EQ((*library)->newFunctionWithName("vertexMain")->name(), "vertexMain");
    EXPECT_EQ((*library)->newFunctionWithName("fragmentMain")->name(), "fragmentMain");
    EXPECT_EQ((*library)->newFunctionWithName("main"), nullptr);

    const std::string changed = std::string(program::source) + "\n// changed\n";
    for (std::string_view other : {std::string_view(changed), std::string_view(""), std::string_view("kernel void f() {}")}) {
        const auto refused = device.newLibraryWithSource(other);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().domain, "MTLLibraryErrorDomain");
        EXPECT_FALSE(refused.error().localizedDescription.empty());
    }

    gpu::RenderPipelineDescriptor swapped;
    swapped.vertexFunction = (*library)->newFunctionWithName("fragmentMain");
    swapped.fragmentFunction = (*library)->newFunctionWithName("vertexMain");
    EXPECT_FALSE(device.newRenderPipelineState(swapped));
}

TEST(SoftwareGpu, MakesBgraTexturesUpToTheLargestSide) {
    cpu::CpuDevice device;
    auto make = [&](int w, int h) {
        return device.newTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h, false));
    };
    EXPECT_NE(make(16384, 1), nullptr);
    EXPECT_NE(make(1, 16384), nullptr);
    EXPECT_EQ(make(16385, 1), nullptr);
    EXPECT_EQ(make(1, 16385), nullptr);
    EXPECT_EQ(make(0, 10), nullptr);
    EXPECT_EQ(make(10, -1), nullptr);
    EXPECT_EQ(device.newTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 4, 4, true)), nullptr);
}

TEST(SoftwareGpu, CopiesRegionsInAndOutUnchanged) {
    cpu::CpuDevice device;
    auto texture = device.newTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 6, 5, false));
    const test::Pixels whole = test::randomPixels(6, 5, 11);
    texture->replaceRegion({0, 0, 6, 5}, 0, whole.bytes.data(), 24);
    // A 2 × 3 block read with a wider row stride than the texture's.
    std::vector<std::uint8_t> block(3 * 12, 0xEE);
    texture->getBytes(block.data(), 12, {3, 1, 2, 3}, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_TRUE(std::equal(block.begin() + y * 12, block.begin() + y * 12 + 8, whole.at(3, 1 + y)));
        EXPECT_EQ(block[y * 12 + 8], 0xEE);
    }
}

struct MemorySurface : Surface {
    int w, h;
    std::vector<std::uint8_t> memory;
    MemorySurface(int w_, int h_) : w(w_), h(h_), memory(std::size_t(w_ + 3) * h_ * 4) {}
    int width() const override { return w; }
    int height() const override { return h; }
    std::size_t bytesPerRow() const override { return std::size_t(w + 3) * 4; }
    std::uint8_t* baseAddress() override { return memory.data(); }
};

TEST(SoftwareGpu, SurfaceTexturesShareTheSurfacesMemory) {
    cpu::CpuDevice device;
    auto surface = std::make_shared<MemorySurface>(4, 3);
    const auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 4, 3, false);
    auto texture = device.newTexture(descriptor, surface, 0);
    ASSERT_NE(texture, nullptr);
    surface->baseAddress()[surface->bytesPerRow() * 2 + 4] = 77;  // pixel (1, 2), blue
    std::uint8_t pixel[4];
    texture->getBytes(pixel, 4, {1, 2, 1, 1}, 0);
    EXPECT_EQ(pixel[0], 77);
    EXPECT_EQ(device.newTexture(descriptor, surface, 1), nullptr);
    EXPECT_EQ(device.newTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 5, 3, false), surface, 0),
              nullptr);
}

TEST(SoftwareGpu, ConvertsToUnormByClampingAndRoundingToNearestEven) {
    const std::pair<float, int> cases[] = {
        {-0.5f, 0}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0.5f, 128}, {1.0f, 255},
        {1.5f, 255}, {0.3508f, 89}, {1.4f / 255.0f, 1}, {1.6f / 255.0f, 2}, {254.4f / 255.0f, 254},
    };
    for (auto [value, expected] : cases) EXPECT_EQ(cpu::unorm8(value), expected) << value;
}

// Many renders committed at once from several threads, each checked against the reference:
// the engine's bands, queues and completions under load (and under ThreadSanitizer).
TEST(SoftwareGpu, ConcurrentRendersFromSeveralThreadsEachMatchTheReference) {
    auto renderer = Renderer::make().value();
    const test::Pixels source = test::randomPixels(33, 17, 4);
    auto input = test::makeTexture(*renderer->device(), source);
    std::atomic<int> completions{0};
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<gpu::Texture>> targets(12);
    auto settingsOf = [](int i) { return FilterSettings{Glasses::allCases[i % 3], i % 2 == 1}; };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < 12; i += 4) {
                targets[i] = test::makeTexture(*renderer->device(), source);
                renderer->render(input, targets[i], settingsOf(i), 1 + i % 3, BrightnessWeights::sRGB, nullptr,
                                 i % 4 == 0, [&] { ++completions; });
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(test::eventually([&] { return completions == 12; }));
    for (int i = 0; i < 12; ++i) {
        const auto expected = test::referenceRender(source, 33, 17,
                                                    Renderer::uniforms(settingsOf(i), 1 + i % 3, BrightnessWeights::sRGB));
        EXPECT_TRUE(test::withinOneStep(test::readTexture(*targets[i]), expected)) << i;
    }
}

}  // namespace
}  // namespace quillane
