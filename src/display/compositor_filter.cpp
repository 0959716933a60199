#include "display/compositor_filter.h"

#include <cstring>

#include "platform/platform.h"

namespace quillane {

std::shared_ptr<CompositorFilter> CompositorFilter::make(const Screen& screen, FilterSettings settings) {
    const auto number = displayNumber(screen);
    if (!number) return nullptr;
    return std::make_shared<CompositorFilter>(Passkey(), *number, settings, screen);
}

CompositorFilter::CompositorFilter(Passkey, std::uint32_t displayID, FilterSettings settings, const Screen& screen)
    : LiveFilter(displayID), scale_(screen.backingScaleFactor()), weights_(weightsOf(screen)), settings_(settings) {}

// The constant block that the software GPU's draws get for the same display and settings.
UniformBytes CompositorFilter::uniforms() const {
    const program::Uniforms block = Renderer::uniforms(settings_, float(scale_), weights_);
    UniformBytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

Task<void> CompositorFilter::start() {
    // The filter lives until its start is over, even if its owner lets go of it meanwhile.
    const auto self = shared_from_this();
    if (stopped_) co_return {};
    pass_ = platform().compositor->makePass(displayID(), uniforms(), alpha_, countOnly, weak_from_this());
    const auto pass = pass_;
    // Captured by reference: GCC 12 destroys a lambda's copied captures in a co_await twice.
    const auto failed = co_await completion<std::optional<Error>>([&](auto done) { pass->start(std::move(done)); });
    if (failed) co_return std::unexpected(*failed);
    co_return {};
}

Task<std::size_t> CompositorFilter::startAll(std::vector<std::shared_ptr<CompositorFilter>> filters) {
    for (const auto& filter : filters) {
        if (auto started = co_await filter->start(); !started) co_return std::unexpected(started.error());
    }
    co_return filters.size();
}

void CompositorFilter::stop() {
    stopped_ = true;
    if (pass_) pass_->stop();
}

void CompositorFilter::update(FilterSettings settings) {
    settings_ = settings;
    if (pass_) pass_->update(uniforms());
}

std::int64_t CompositorFilter::framesDrawn() const { return pass_ ? pass_->framesDrawn() : 0; }

void CompositorFilter::passDidStopWithError(FilterPass& pass, const Error& error) {
    if (&pass == pass_.get() && onStopped) onStopped(error);
}

}  // namespace quillane
