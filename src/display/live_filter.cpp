#include "display/live_filter.h"

#include <algorithm>

#include "display/compositor_filter.h"
#include "display/display_filter.h"
#include "platform/platform.h"

namespace quillane {

namespace {

// Every filter of a set was made by make() on one platform, so all are of its one kind.
template <class Kind>
std::vector<std::shared_ptr<Kind>> asKind(const std::vector<std::shared_ptr<LiveFilter>>& filters) {
    std::vector<std::shared_ptr<Kind>> kind;
    std::ranges::transform(filters, std::back_inserter(kind),
                           [](const auto& filter) { return std::static_pointer_cast<Kind>(filter); });
    return kind;
}

}  // namespace

std::shared_ptr<LiveFilter> LiveFilter::make(const Screen& screen, std::shared_ptr<Renderer> renderer,
                                             FilterSettings settings) {
    if (platform().compositor) return CompositorFilter::make(screen, settings);
    return DisplayFilter::make(screen, std::move(renderer), settings);
}

Task<std::size_t> LiveFilter::startAll(std::vector<std::shared_ptr<LiveFilter>> filters) {
    if (platform().compositor) co_return co_await CompositorFilter::startAll(asKind<CompositorFilter>(filters));
    auto overlays = co_await DisplayFilter::startCapturing(asKind<DisplayFilter>(filters));
    if (!overlays) co_return std::unexpected(overlays.error());
    co_return overlays->windows.size();
}

std::optional<std::uint32_t> LiveFilter::displayNumber(const Screen& screen) {
    const auto description = screen.deviceDescription();
    const auto entry = description.find("NSScreenNumber");
    if (entry == description.end()) return std::nullopt;
    const auto* number = std::get_if<std::int64_t>(&entry->second);
    if (!number) return std::nullopt;
    return std::uint32_t(*number);
}

Weights LiveFilter::weightsOf(const Screen& screen) {
    return screen.canRepresentDisplayGamut(DisplayGamut::p3) ? BrightnessWeights::displayP3 : BrightnessWeights::sRGB;
}

}  // namespace quillane
