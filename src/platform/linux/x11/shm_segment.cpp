#include "platform/linux/x11/shm_segment.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillane::x11 {

std::shared_ptr<ShmSegment> ShmSegment::make(std::shared_ptr<Connection> connection, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t size = std::size_t(width) * height * 4;
    // A memory file with no name anywhere: screen contents never reach the file system.
    const int fd = memfd_create("quillane-pixels", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return nullptr;
    }
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    xcb_connection_t* c = connection->get();
    const xcb_shm_seg_t id = xcb_generate_id(c);
    // The server takes its own copy of the descriptor and closes ours.
    auto error = reply(xcb_request_check(c, xcb_shm_attach_fd_checked(c, id, fd, 0)));
    if (error) {
        munmap(bytes, size);
        return nullptr;
    }
    return std::shared_ptr<ShmSegment>(new ShmSegment(std::move(connection), width, height,
                                                      static_cast<std::uint8_t*>(bytes), id));
}

ShmSegment::~ShmSegment() {
    xcb_shm_detach(connection_->get(), id_);
    xcb_flush(connection_->get());
    munmap(bytes_, bytesPerRow() * height_);
}

}  // namespace quillane::x11
