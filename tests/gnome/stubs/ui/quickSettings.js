// Stands in for GNOME Shell's ui/quickSettings.js when the extension's module form is loaded outside the shell.
import GObject from 'gi://GObject';

export const QuickToggle = GObject.registerClass(class QuickToggle extends GObject.Object {});
export const QuickMenuToggle = GObject.registerClass(class QuickMenuToggle extends QuickToggle {});
export const SystemIndicator = GObject.registerClass(class SystemIndicator extends GObject.Object {});
