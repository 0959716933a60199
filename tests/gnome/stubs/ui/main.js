// Stands in for GNOME Shell's ui/main.js when the extension's module form is loaded outside the shell.
export const layoutManager = {monitors: []};
export const wm = {};
