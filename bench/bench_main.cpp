#include "bench_support.h"

#include "platform/image_files.h"

namespace quillane::bench {

std::vector<std::uint8_t> decodedPage() {
    auto image = image_files::open(pagePath);
    std::vector<std::uint8_t> buffer(std::size_t(image->width()) * image->height() * 4);
    image->draw(buffer);
    return buffer;
}

}  // namespace quillane::bench

int main(int argc, char** argv) {
    quillane::bench::registerFilterBenchmarks();
    quillane::bench::registerRenderFileBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
