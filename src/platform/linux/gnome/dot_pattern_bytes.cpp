#include "platform/linux/gnome/dot_pattern_bytes.h"

#include <cstring>
#include <future>

#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/gpu_engine.h"

namespace quillane::gnome {

QByteArray dotPatternBytes(int width, int height, const UniformBytes& uniforms) {
    program::Uniforms block{};
    if (uniforms.size() != sizeof block || width <= 0 || height <= 0) return {};
    std::memcpy(&block, uniforms.data(), sizeof block);
    auto key = cpu::DotPattern::keyOf(width, height, block);
    key.strongerPrivacy = true;
    // The pattern is built across the software GPU's workers, from its scheduler.
    std::promise<QByteArray> made;
    cpu::GpuEngine::shared().execute([&] {
        const cpu::DotPattern pattern(key);
        QByteArray bytes;
        if (!pattern.empty()) {
            bytes.resize(qsizetype(width) * height);
            for (int y = 0; y < height; ++y) std::memcpy(bytes.data() + qsizetype(y) * width, pattern.row(y), width);
        }
        made.set_value(std::move(bytes));
    });
    return made.get_future().get();
}

}  // namespace quillane::gnome
