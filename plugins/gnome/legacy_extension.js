// GNOME Shell 43 and 44 load an extension through `imports` and call its init(); 45 and later
// import it as a module and make its default class, a subclass of their Extension. This stands
// in for that class.
const ExtensionUtils = imports.misc.extensionUtils;

class Extension {
    constructor() {
        const {metadata, path} = ExtensionUtils.getCurrentExtension();
        Object.assign(this, {metadata, path});
    }

    getSettings() {
        return ExtensionUtils.getSettings();
    }
}
