#include "platform/linux/plugin/program_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <future>
#include <optional>

#include "filter_interface_numbers.h"
#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/gpu_engine.h"
#include "platform/cpu/shading_table.h"

namespace quillane::plugin {

namespace {

// What the plug-ins take is what the program and the software GPU make.
namespace layout = filter_interface;
static_assert(sizeof(program::Uniforms) == layout::uniformsSize);
static_assert(offsetof(program::Uniforms, pointSize) == layout::pointSizeIndex * sizeof(float));
static_assert(offsetof(program::Uniforms, equalBrightness) == layout::equalBrightnessIndex * sizeof(float));
static_assert(offsetof(program::Uniforms, strongerPrivacy) == layout::strongerPrivacyIndex * sizeof(float));
static_assert(cpu::ShadingTable::steps + 1 == layout::shadingRowPixels);
static_assert(cpu::ShadingTable::cases == layout::shadingCases);
static_assert(cpu::ShadingTable::strongerCases == layout::strongerShadingCases);

// The file's descriptor, closed when it goes.
struct File {
    int fd;
    ~File() {
        if (fd >= 0) close(fd);
    }
};

// The block the application sends, when `uniforms` is one (its point size at least 1: at 0 or
// not a number the program's cells lie past any integer).
std::optional<program::Uniforms> blockOf(const UniformBytes& uniforms) {
    program::Uniforms block{};
    if (uniforms.size() != sizeof block) return std::nullopt;
    std::memcpy(&block, uniforms.data(), sizeof block);
    if (!(block.pointSize >= 1)) return std::nullopt;
    return block;
}

// A sealed file of `size` bytes that `write` fills; an empty one for a size of 0.
template <class Write>
QDBusUnixFileDescriptor sealedFile(const char* name, std::size_t size, Write write) {
    const File file{memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (file.fd < 0 || (size > 0 && ftruncate(file.fd, off_t(size)) != 0)) return {};
    if (size > 0) {
        void* mapped = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, file.fd, 0);
        if (mapped == MAP_FAILED) return {};
        const bool written = write(static_cast<std::uint8_t*>(mapped));
        munmap(mapped, size);
        if (!written) return {};
    }
    if (fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return {};
    return QDBusUnixFileDescriptor(file.fd);
}

}  // namespace

QDBusUnixFileDescriptor dotPatternFile(int width, int height, const UniformBytes& uniforms) {
    const auto block = blockOf(uniforms);
    const bool empty = !block || width <= 0 || height <= 0;
    const std::size_t size = empty ? 0 : std::size_t(width) * std::size_t(height);
    return sealedFile("quillane-dot-pattern", size, [&](std::uint8_t* bytes) {
        auto key = cpu::DotPattern::keyOf(width, height, *block);
        key.strongerPrivacy = true;
        // The pattern is built across the software GPU's workers, from its scheduler.
        std::promise<bool> written;
        cpu::GpuEngine::shared().execute([&] {
            const cpu::DotPattern pattern(key);
            for (int y = 0; y < height && !pattern.empty(); ++y) {
                std::memcpy(bytes + std::size_t(y) * std::size_t(width), pattern.row(y), std::size_t(width));
            }
            written.set_value(!pattern.empty());
        });
        return written.get_future().get();
    });
}

QDBusUnixFileDescriptor shadingTableFile(const UniformBytes& uniforms) {
    const auto block = blockOf(uniforms);
    const std::optional<cpu::ShadingTable> table = block ? std::optional(cpu::ShadingTable(*block)) : std::nullopt;
    return sealedFile("quillane-shading", table ? table->bytes() : 0, [&](std::uint8_t* bytes) {
        std::memcpy(bytes, table->data(), table->bytes());
        return true;
    });
}

}  // namespace quillane::plugin
