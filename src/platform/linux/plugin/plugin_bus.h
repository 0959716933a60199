#pragma once

// The calls of Quillane's plug-ins that draw the filter inside the compositor (KWin's effect in
// plugins/kwin, GNOME Shell's extension in plugins/gnome), which the application steers over the
// session bus.

namespace quillane::plugin::bus {

inline constexpr const char* interface = "local.quillane.Filter";
// What the application and the plug-ins must agree on; raised with any change of the calls.
inline constexpr unsigned interfaceVersion = 1;

}  // namespace quillane::plugin::bus

namespace quillane::plugin {

// Where a plug-in answers the calls above, and the compositor it runs in, as the user knows it.
// GNOME Shell's extension takes each output's dot pattern with its filter (its GLSL has no
// integers to hash).
struct PluginAddress {
    const char* service;
    const char* path;
    const char* compositor;
    bool takesDotPattern = false;
};

}  // namespace quillane::plugin
