#pragma once

#include <xcb/shm.h>

#include <functional>
#include <memory>

#include "platform/linux/x11/x11_connection.h"
#include "platform/surface.h"

namespace quillane::x11 {

// Pixel memory shared with the X server and no one else: an anonymous memory file, readable
// only by this process, attached to one connection. 32 bits per pixel, rows without gaps.
class ShmSegment : public Surface {
public:
    // None when the memory cannot be made or attached.
    static std::shared_ptr<ShmSegment> make(std::shared_ptr<Connection> connection, int width, int height);
    ~ShmSegment() override;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    std::size_t bytesPerRow() const override { return std::size_t(width_) * 4; }
    std::uint8_t* baseAddress() override { return bytes_; }
    xcb_shm_seg_t id() const { return id_; }
    // Called, on the thread that lets go, once nobody uses the memory any more. Set before any use.
    void onUnused(std::function<void()> call) { onUnused_ = std::move(call); }

protected:
    void becameUnused() override {
        if (onUnused_) onUnused_();
    }

private:
    ShmSegment(std::shared_ptr<Connection> connection, int width, int height, std::uint8_t* bytes, xcb_shm_seg_t id)
        : connection_(std::move(connection)), width_(width), height_(height), bytes_(bytes), id_(id) {}

    std::shared_ptr<Connection> connection_;
    int width_, height_;
    std::uint8_t* bytes_;
    xcb_shm_seg_t id_;
    std::function<void()> onUnused_;
};

}  // namespace quillane::x11
