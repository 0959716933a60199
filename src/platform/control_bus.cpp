#include "platform/control_bus.h"

namespace quillane {

ControlStatus statusOf(const ControlValues& state) {
    const auto value = [&]<class T>(const char* name, T absent) {
        const auto found = state.find(name);
        const T* held = found == state.end() ? nullptr : std::get_if<T>(&found->second);
        return held ? *held : absent;
    };
    return {value("on", false), value("glasses", std::string()), value("strongerPrivacy", false)};
}

}  // namespace quillane
