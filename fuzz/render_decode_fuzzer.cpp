// Image files through the whole decode path of --render: the header, then the pixels
// converted to sRGB (PNG through libspng and Little CMS, every other format through Qt).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/image_files.h"
#include "platform/page_buffer.h"

namespace {

// Larger pictures decode the same way, only slower.
constexpr std::size_t maximumFuzzedBufferBytes = std::size_t(2048) * 2048 * 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file in memory, read by its path as the program reads its input.
    const int file = memfd_create("image", MFD_CLOEXEC);
    if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (auto image = quillane::image_files::open(path)) {
        const std::size_t bytes = std::size_t(image->width()) * std::size_t(image->height()) * 4;
        if (image->width() > 0 && image->height() > 0 && bytes <= maximumFuzzedBufferBytes) {
            quillane::PageBuffer buffer(bytes);
            if (!buffer.empty()) image->draw(buffer.bytes());
        }
    }
    close(file);
    return 0;
}
