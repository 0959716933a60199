// The options of --render, as any argument list the command line allows: the input is split
// at zero bytes into arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "offline/render_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> options;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        options.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto settings = quillane::parseOptions(options);
    if (settings && (!std::isfinite(settings->textLevel) || !std::isfinite(settings->lensLeak))) __builtin_trap();
    quillane::parseNumber(text);
    return 0;
}
