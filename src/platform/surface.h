#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillane {

// A block of pixel memory owned by a platform service (a captured frame, a presentation
// buffer), which a GPU texture may use without copying.
class Surface {
public:
    virtual ~Surface() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual std::size_t bytesPerRow() const = 0;
    virtual std::uint8_t* baseAddress() = 0;

    // Counted by whoever reads or writes the pixels, as a texture over them does while it
    // lives: the service that owns the memory fills it again only while nobody uses it.
    void incrementUseCount() { useCount_.fetch_add(1, std::memory_order_acq_rel); }
    void decrementUseCount() {
        if (useCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) becameUnused();
    }
    bool isInUse() const { return useCount_.load(std::memory_order_acquire) > 0; }

protected:
    // Called on the thread that let go of the last use.
    virtual void becameUnused() {}

private:
    std::atomic<int> useCount_{0};
};

}  // namespace quillane
