/*
 * Answers the capture interface where nothing is captured: listing content fails at once, and the
 * stream it makes refuses outputs and starting with the same error.
 */
#include "platform/linux/plugin/compositor_capture_service.h"

#include "platform/linux/plugin/plugin_errors.h"

namespace quillane::plugin {

namespace {

Error noCapture() {
    return makeError(ErrorCode::refused, "On this desktop the compositor draws the filter; Quillane captures nothing.",
                     "Compositor");
}

// Handed out in place of a null stream, so callers meet the refusal in their usual error handling.
// The completions run before the call returns.
class NoStream : public Stream {
public:
    std::expected<void, Error> addStreamOutput(std::weak_ptr<StreamOutput>, StreamOutputType,
                                               std::shared_ptr<SerialQueue>) override {
        return std::unexpected(noCapture());
    }
    void startCapture(std::function<void(std::optional<Error>)> completion) override { completion(noCapture()); }
    // Nothing ever runs, so stopping succeeds.
    void stopCapture(std::function<void(std::optional<Error>)> completion) override { completion(std::nullopt); }
};

}  // namespace

void CompositorCaptureService::getShareableContent(
    bool, bool, std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) {
    completion(std::unexpected(noCapture()));
}

std::shared_ptr<Stream> CompositorCaptureService::makeStream(const ContentFilter&, const StreamConfiguration&,
                                                             std::weak_ptr<StreamDelegate>) {
    return std::make_shared<NoStream>();
}

}  // namespace quillane::plugin
