#pragma once

#include "platform/capture.h"

namespace quillane::plugin {

// The capture service of a desktop whose compositor draws the filter: the program reads no
// screen, so there is no permission to ask for, and nothing to capture.
class CompositorCaptureService : public CaptureService {
public:
    bool preflightScreenCaptureAccess() override { return true; }
    void requestScreenCaptureAccess() override {}
    void getShareableContent(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::expected<std::shared_ptr<const ShareableContent>, Error>)> completion) override;
    std::shared_ptr<Stream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                       std::weak_ptr<StreamDelegate> delegate) override;
};

}  // namespace quillane::plugin
