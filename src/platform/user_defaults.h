#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

// The user's persistent settings: values of a few types under string keys.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // Whether anything is stored under the key.
    virtual bool hasObjectForKey(const std::string& key) const = 0;
    // The stored text (a stored number as text), or none.
    virtual std::optional<std::string> stringForKey(const std::string& key) const = 0;
    // What is stored as a bool; none when nothing is, or what is stored is no bool.
    virtual std::optional<bool> boolForKey(const std::string& key) const = 0;
    // What is stored as a finite number; none when nothing is, or what is stored is none.
    virtual std::optional<float> floatForKey(const std::string& key) const = 0;
    // What is stored as a list of texts (a single text is a list of one); none when nothing is.
    virtual std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const = 0;

    virtual void setString(const std::string& value, const std::string& key) = 0;
    virtual void setBool(bool value, const std::string& key) = 0;
    virtual void setFloat(float value, const std::string& key) = 0;
    virtual void setStringArray(const std::vector<std::string>& value, const std::string& key) = 0;
    // Calls `changed` on the main thread whenever another program has changed the store.
    virtual void observeChanges(std::function<void()> changed) = 0;
    // Where the user finds the settings (a file's path); empty where there is no such place.
    virtual std::string location() const { return {}; }
};

}  // namespace quillane
