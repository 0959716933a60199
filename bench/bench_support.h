#pragma once

// What the benchmarks share: the sample page and the way rates are counted.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace quillane::bench {

// The sample page: 3024 × 1964 pixels, a 1512 × 982 point display at scale 2.
inline constexpr int pageWidth = 3024, pageHeight = 1964;
inline constexpr const char* pagePath = QUILLANE_SAMPLE_PAGE;

// The sample page decoded into blue, green, red, alpha.
std::vector<std::uint8_t> decodedPage();

// "Mpx/s": target pixels per second of wall time.
inline void setMegapixels(benchmark::State& state, int width, int height) {
    state.counters["Mpx/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void registerFilterBenchmarks();
void registerRenderFileBenchmarks();

}  // namespace quillane::bench
