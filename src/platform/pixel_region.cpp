#include "platform/pixel_region.h"

#include <utility>

namespace quillane {

namespace {

pixman_box32_t boxOf(PixelRect r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

}  // namespace

PixelRegion::PixelRegion() { pixman_region32_init(&region_); }

PixelRegion::PixelRegion(PixelRect rect) {
    if (rect.width > 0 && rect.height > 0) {
        pixman_region32_init_rect(&region_, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height));
    } else {
        pixman_region32_init(&region_);
    }
}

PixelRegion::~PixelRegion() { pixman_region32_fini(&region_); }

PixelRegion::PixelRegion(const PixelRegion& other) {
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, const_cast<pixman_region32_t*>(&other.region_));
}

PixelRegion::PixelRegion(PixelRegion&& other) noexcept : PixelRegion() { std::swap(region_, other.region_); }

PixelRegion& PixelRegion::operator=(PixelRegion other) noexcept {
    std::swap(region_, other.region_);
    return *this;
}

bool PixelRegion::empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region_)); }

std::vector<PixelRect> PixelRegion::rects() const {
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
    std::vector<PixelRect> rects;
    rects.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        rects.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
    }
    return rects;
}

PixelRect PixelRegion::extents() const {
    if (empty()) return {};
    const pixman_box32_t* box = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return {box->x1, box->y1, box->x2 - box->x1, box->y2 - box->y1};
}

void PixelRegion::add(PixelRect rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    pixman_region32_union_rect(&region_, &region_, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height));
}

void PixelRegion::add(const PixelRegion& other) {
    pixman_region32_union(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void PixelRegion::subtract(const PixelRegion& other) {
    pixman_region32_subtract(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void PixelRegion::intersect(const PixelRegion& other) {
    pixman_region32_intersect(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void PixelRegion::clip(PixelRect rect) {
    pixman_box32_t box = boxOf(rect);
    pixman_region32_t clip;
    pixman_region32_init_rects(&clip, &box, rect.width > 0 && rect.height > 0 ? 1 : 0);
    pixman_region32_intersect(&region_, &region_, &clip);
    pixman_region32_fini(&clip);
}

void PixelRegion::translate(int dx, int dy) { pixman_region32_translate(&region_, dx, dy); }

void PixelRegion::clear() { pixman_region32_clear(&region_); }

bool operator==(const PixelRegion& a, const PixelRegion& b) {
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&a.region_), const_cast<pixman_region32_t*>(&b.region_));
}

}  // namespace quillane
