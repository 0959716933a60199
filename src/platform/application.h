#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

// A modal alert: its texts and its buttons in order (none: the platform's one default button).
struct Alert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// A small window that records the next key combination pressed.
struct KeyRecorder {
    std::string title;
    std::string prompt;
    // Called with each combination pressed, as modifiers and a key joined by "+" ("Ctrl+Alt+T"),
    // or with the empty text when the user clears the key (Backspace alone); answers why it is
    // refused, which the window shows as it waits for another, or none: the window closes.
    // Escape alone closes the window without a call.
    std::function<std::optional<std::string>(const std::string& keys)> recorded;
};

// runModal()'s answer for the first button; the second is one more, and so on.
inline constexpr int alertFirstButtonReturn = 1000;

// The running application as a whole: its command line, its end, and what it shows of its own
// outside the status item.
class Application {
public:
    virtual ~Application() = default;
    // The process's arguments, the program path first.
    virtual std::vector<std::string> arguments() const = 0;
    // Ends the process at once with this status.
    virtual void exit(int status) = 0;
    // Ends the application the orderly way, as its Quit item does.
    virtual void terminate() = 0;

    // Brings the application to the front, ahead of whichever is active.
    virtual void activateIgnoringOtherApps() = 0;
    // Shows the alert and waits for the user's answer.
    virtual int runModal(const Alert& alert) = 0;
    // Shows the recorder's window, and returns at once.
    virtual void recordKeyCombination(KeyRecorder recorder) = 0;
    // Opens a link in the desktop's own handler for it.
    virtual void openURL(const std::string& url) = 0;
    // Whether the desktop is in its dark style now.
    virtual bool prefersDarkAppearance() const = 0;
    // Where the user grants the screen-recording permission.
    virtual std::string screenRecordingSettingsURL() const = 0;
};

}  // namespace quillane
