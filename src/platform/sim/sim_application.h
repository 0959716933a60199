#pragma once

#include <deque>
#include <optional>

#include "platform/application.h"

namespace quillane::sim {

// An application whose command line and desktop style a test sets, whose alerts it answers
// and reads, and whose end it records instead of ending.
class SimApplication : public Application {
public:
    std::vector<std::string> arguments() const override { return commandLine; }
    void exit(int status) override { exitStatus = status; }
    void terminate() override { terminated = true; }
    void activateIgnoringOtherApps() override { ++activations; }
    // The next scripted answer, or the first button's.
    int runModal(const Alert& alert) override {
        alerts.push_back({alert, activations});
        if (answers.empty()) return alertFirstButtonReturn;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void recordKeyCombination(KeyRecorder shown) override { recorder = std::move(shown); }
    void openURL(const std::string& url) override { openedURLs.push_back(url); }
    bool prefersDarkAppearance() const override { return dark; }
    std::string screenRecordingSettingsURL() const override {
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    }

    struct ShownAlert {
        Alert alert;
        // How often the application had been brought to the front when the alert showed.
        int activationsBefore;
    };

    std::vector<std::string> commandLine{"quillane"};
    bool dark = false;
    std::deque<int> answers;
    std::vector<ShownAlert> alerts;
    std::vector<std::string> openedURLs;
    // The key recorder's window last shown.
    std::optional<KeyRecorder> recorder;
    int activations = 0;
    bool terminated = false;
    // The status the application asked to end with, once it has.
    std::optional<int> exitStatus;
};

}  // namespace quillane::sim
