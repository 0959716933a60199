#pragma once

// Where Quillane's KWin effect answers on the session bus: the application and the effect
// (plugins/kwin) both build with these names.

namespace quillane::kwin::bus {

inline constexpr const char* service = "org.kde.KWin";
inline constexpr const char* path = "/org/kde/KWin/Effect/Quillane";
inline constexpr const char* interface = "local.quillane.Filter";
// The effect's name for KWin's loadEffect.
inline constexpr const char* effectName = "quillane";
// What the application and the effect must agree on; raised with any change of the calls.
inline constexpr unsigned interfaceVersion = 1;

}  // namespace quillane::kwin::bus

namespace quillane::kwin {

// Where an effect of Quillane's that draws the filter answers the calls above, and the
// compositor it runs in, as the user knows it. GNOME Shell's extension answers them too, and
// takes each output's dot pattern with its filter (its GLSL has no integers to hash).
struct EffectAddress {
    const char* service;
    const char* path;
    const char* compositor;
    bool takesDotPattern = false;
};

inline constexpr EffectAddress kwinEffect{bus::service, bus::path, "KWin"};

}  // namespace quillane::kwin
