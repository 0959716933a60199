#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/application.h"

namespace quillane::session {

// The Qt application as the program sees it.
class LinuxApplication : public Application {
public:
    explicit LinuxApplication(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    std::vector<std::string> arguments() const override { return arguments_; }
    void exit(int status) override;
    void terminate() override;
    void activateIgnoringOtherApps() override { activate_ = true; }
    int runModal(const Alert& alert) override;
    void recordKeyCombination(KeyRecorder recorder) override;
    void openURL(const std::string& url) override;
    bool prefersDarkAppearance() const override;
    // X11 lets every client read the screen: there is no permission, and no place to grant it.
    std::string screenRecordingSettingsURL() const override { return {}; }

private:
    std::vector<std::string> arguments_;
    // Whether the next alert comes to the front.
    bool activate_ = false;
    // The key recorder's window while it is open: one at a time.
    QPointer<QWidget> recorder_;
};

}  // namespace quillane::session
