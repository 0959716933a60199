// Stands in for GNOME Shell's ui/slider.js when the extension's module form is loaded outside the shell.
export class Slider {}
