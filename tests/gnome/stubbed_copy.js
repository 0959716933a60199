// A copy of an extension's folder in the module form whose imports of GNOME Shell's own modules
// (resource:///org/gnome/shell/…, and the Extensions app's resource:///org/gnome/Shell/…) point
// at the stubs: for loading it outside the shell. Removed with remove().
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

export class StubbedCopy {
    constructor(folder, stubs) {
        const source = Gio.File.new_for_path(folder);
        this.folder = Gio.File.new_for_path(GLib.dir_make_tmp('quillane-extension-XXXXXX'));
        const stubsUri = `${Gio.File.new_for_path(stubs).get_uri()}/`;
        this._names = [];
        for (const info of source.enumerate_children('standard::name', Gio.FileQueryInfoFlags.NONE, null)) {
            const name = info.get_name();
            if (!name.endsWith('.js'))
                continue;
            const text = new TextDecoder().decode(source.get_child(name).load_contents(null)[1])
                .replaceAll('resource:///org/gnome/shell/', stubsUri).replaceAll('resource:///org/gnome/Shell/', stubsUri);
            this.folder.get_child(name).replace_contents(new TextEncoder().encode(text), null, false,
                Gio.FileCreateFlags.NONE, null);
            this._names.push(name);
        }
    }

    // The module `name` of the copy.
    import(name) {
        return import(this.folder.get_child(name).get_uri());
    }

    remove() {
        for (const name of this._names)
            this.folder.get_child(name).delete(null);
        this.folder.delete(null);
    }
}
