#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/user_defaults.h"

namespace quillane::sim {

// A settings store in memory: values under keys, read back the way a real store converts them.
class SimUserDefaults : public UserDefaults {
public:
    using Value = std::variant<std::string, bool, float, std::vector<std::string>>;

    bool hasObjectForKey(const std::string& key) const override { return values.contains(key); }
    std::optional<std::string> stringForKey(const std::string& key) const override;
    std::optional<bool> boolForKey(const std::string& key) const override;
    std::optional<float> floatForKey(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const override;
    void setString(const std::string& value, const std::string& key) override { values[key] = value; }
    void setBool(bool value, const std::string& key) override { values[key] = value; }
    void setFloat(float value, const std::string& key) override { values[key] = value; }
    void setStringArray(const std::vector<std::string>& value, const std::string& key) override { values[key] = value; }

    void observeChanges(std::function<void()> changed) override { observer = std::move(changed); }
    std::string location() const override { return file; }

    std::map<std::string, Value> values;
    // Where the store says it is kept.
    std::string file;
    // Called when a test has changed `values` as another program would.
    std::function<void()> observer;
};

}  // namespace quillane::sim
