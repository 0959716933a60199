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
