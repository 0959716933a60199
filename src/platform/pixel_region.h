#pragma once

#include <pixman.h>

#include <vector>

namespace quillane {

// A rectangle of whole pixels, origin at the top-left.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A set of pixels, kept as rectangles that do not overlap (pixman's regions, as the X server
// keeps its own).
class PixelRegion {
public:
    PixelRegion();
    explicit PixelRegion(PixelRect rect);
    ~PixelRegion();
    PixelRegion(const PixelRegion& other);
    PixelRegion(PixelRegion&& other) noexcept;
    PixelRegion& operator=(PixelRegion other) noexcept;

    bool empty() const;
    std::vector<PixelRect> rects() const;
    PixelRect extents() const;
    // The pixels the rectangle adds.
    void add(PixelRect rect);
    void add(const PixelRegion& other);
    void subtract(const PixelRegion& other);
    void intersect(const PixelRegion& other);
    // Only the pixels inside the rectangle are kept.
    void clip(PixelRect rect);
    void translate(int dx, int dy);
    void clear();
    friend bool operator==(const PixelRegion& a, const PixelRegion& b);

private:
    pixman_region32_t region_;
};

}  // namespace quillane
