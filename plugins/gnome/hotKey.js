// The application's hot key as a keybinding of GNOME Shell's, from the extension's settings
// (toggle-filter): grabbed for one client alone, whose presses it hears while it is on the bus.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';

const setting = 'toggle-filter';

export class HotKey {
    // `settings` are the extension's, `owners` watches the grabbing client, `filterInterface`
    // gives the errors, `path` is where the calls come.
    constructor(settings, owners, filterInterface, path) {
        Object.assign(this, {_settings: settings, _owners: owners, _interface: filterInterface, _path: path});
        this._owner = null;
    }

    // The client that holds the key, or null.
    get owner() {
        return this._owner;
    }

    // The binding as GNOME writes it, or empty when the shell refuses it.
    grab(owner) {
        if (this._owner !== null && this._owner !== owner)
            throw this._interface.error('Taken', 'Another program holds Quillane\'s hot key.');
        this.release();
        const action = Main.wm.addKeybinding(setting, this._settings, Meta.KeyBindingFlags.IGNORE_AUTOREPEAT,
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP,
            () => Gio.DBus.session.emit_signal(this._owner, this._path, this._interface.hotKey.name, 'HotKeyPressed', null));
        if (action === Meta.KeyBindingAction.NONE)
            return new GLib.Variant('(s)', ['']);
        this._owner = owner;
        this._owners.watch(owner);
        return new GLib.Variant('(s)', [this._settings.get_strv(setting)[0] ?? '']);
    }

    releaseFor(owner) {
        if (this._owner !== owner)
            throw this._interface.error('NotHeld', 'You hold no hot key of Quillane\'s.');
        this.release();
    }

    release() {
        if (this._owner === null)
            return;
        Main.wm.removeKeybinding(setting);
        this._owner = null;
    }

    ownerGone(owner) {
        if (this._owner === owner)
            this.release();
    }
}
