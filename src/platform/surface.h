#pragma once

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
};

}  // namespace quillane
