// Stands in for the ExtensionPreferences of GNOME's Extensions app (45 and later) outside it:
// the extension's settings from the schema in its folder.
import Gio from 'gi://Gio';

export class ExtensionPreferences {
    constructor(metadata) {
        this.metadata = metadata;
        this.path = metadata.path;
    }

    getSettings() {
        const source = Gio.SettingsSchemaSource.new_from_directory(`${this.path}/schemas`,
            Gio.SettingsSchemaSource.get_default(), false);
        return new Gio.Settings({settings_schema: source.lookup(this.metadata['settings-schema'], false)});
    }
}
