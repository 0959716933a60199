// Stands in for GNOME Shell's ui/popupMenu.js when the extension's module form is loaded outside the shell.
export const Ornament = {NONE: 0, CHECK: 2};
