// GNOME Shell 43 and 44 load an extension's preferences through `imports` and call its init()
// and fillPreferencesWindow(); 45 and later import prefs.js as a module and make its default
// class, a subclass of their ExtensionPreferences. This stands in for that class.
const ExtensionUtils = imports.misc.extensionUtils;

class ExtensionPreferences {
    constructor() {
        const {metadata, path} = ExtensionUtils.getCurrentExtension();
        Object.assign(this, {metadata, path});
    }

    getSettings() {
        return ExtensionUtils.getSettings();
    }
}
