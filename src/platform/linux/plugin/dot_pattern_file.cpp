#include "platform/linux/plugin/dot_pattern_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/gpu_engine.h"

namespace quillane::plugin {

namespace {

// The file's descriptor, closed when it goes.
struct File {
    int fd;
    ~File() {
        if (fd >= 0) close(fd);
    }
};

// The pattern's codes written into the file, row after row.
bool write(int fd, const cpu::DotPattern& pattern, int width, int height) {
    const std::size_t size = std::size_t(width) * std::size_t(height);
    if (ftruncate(fd, off_t(size)) != 0) return false;
    void* mapped = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    for (int y = 0; y < height; ++y) std::memcpy(bytes + std::size_t(y) * std::size_t(width), pattern.row(y), std::size_t(width));
    munmap(mapped, size);
    // Whoever reads it may trust its size, and can't change it for the next reader.
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

}  // namespace

QDBusUnixFileDescriptor dotPatternFile(int width, int height, const UniformBytes& uniforms) {
    const File file{memfd_create("quillane-dot-pattern", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (file.fd < 0) return {};
    program::Uniforms block{};
    if (uniforms.size() == sizeof block) std::memcpy(&block, uniforms.data(), sizeof block);
    // The program's point size is at least 1: at 0 or not a number its cells lie past any integer.
    if (uniforms.size() != sizeof block || !(block.pointSize >= 1) || width <= 0 || height <= 0) {
        fcntl(file.fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SEAL);
        return QDBusUnixFileDescriptor(file.fd);
    }
    auto key = cpu::DotPattern::keyOf(width, height, block);
    key.strongerPrivacy = true;
    // The pattern is built across the software GPU's workers, from its scheduler.
    std::promise<bool> written;
    cpu::GpuEngine::shared().execute([&] {
        const cpu::DotPattern pattern(key);
        written.set_value(!pattern.empty() && write(file.fd, pattern, width, height));
    });
    if (!written.get_future().get()) return {};
    return QDBusUnixFileDescriptor(file.fd);
}

}  // namespace quillane::plugin
