// The preferences' page: the hot key, recorded with a shortcut picker into the extension's
// settings (toggle-filter), whose keybinding GNOME Shell rebinds at once; and start at login,
// which the application keeps (its autostart entry names the program that runs), read and set
// over its bus interface.
import Adw from 'gi://Adw';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Gtk from 'gi://Gtk';
import {Quillane} from './quillane.js';
import {ShortcutDialog} from './shortcutDialog.js';

const setting = 'toggle-filter';

export const GeneralPage = GObject.registerClass(
class GeneralPage extends Adw.PreferencesPage {
    // `settings` are the extension's; `dir` holds the application's interface.
    _init(settings, dir) {
        super._init({title: 'Quillane', icon_name: 'preferences-system-symbolic', name: 'quillane-general'});
        this._settings = settings;
        const keys = new Adw.PreferencesGroup({title: 'Hot Key'});
        this._hotKey = new Adw.ActionRow({
            title: 'Turn the Filter On and Off',
            subtitle: 'Works while Quillane runs',
            activatable: true,
            name: 'quillane-hot-key',
        });
        this._shortcut = new Gtk.ShortcutLabel({disabled_text: 'None', valign: Gtk.Align.CENTER});
        this._hotKey.add_suffix(this._shortcut);
        this._hotKey.connect('activated', () => this._record());
        keys.add(this._hotKey);
        this.add(keys);
        this._changed = settings.connect(`changed::${setting}`, () => this._showHotKey());
        this._showHotKey();

        const start = new Adw.PreferencesGroup({title: 'Start'});
        this._login = new Adw.ActionRow({title: 'Start at Login', name: 'quillane-start-at-login'});
        this._loginSwitch = new Gtk.Switch({valign: Gtk.Align.CENTER});
        this._login.add_suffix(this._loginSwitch);
        this._login.activatable_widget = this._loginSwitch;
        start.add(this._login);
        this.add(start);
        this._quillane = new Quillane(dir, () => this._showLogin());
        this._switched = this._loginSwitch.connect('notify::active', () => this._switchLogin());
        this._showLogin();
        this.connect('destroy', () => {
            settings.disconnect(this._changed);
            this._quillane.destroy();
        });
    }

    _showHotKey() {
        this._shortcut.accelerator = this._settings.get_strv(setting)[0] ?? '';
    }

    _record() {
        const dialog = new ShortcutDialog(this.get_root(), this._settings.get_strv(setting)[0] ?? '', accelerator =>
            this._settings.set_strv(setting, accelerator ? [accelerator] : []));
        dialog.present();
    }

    // What the application says; while none runs, switching it on starts it to take the choice.
    _showLogin() {
        const {running, startAtLogin} = this._quillane.state;
        this._login.subtitle = running ? 'Starts Quillane when you log in' : 'Quillane is not running: switching this on starts it';
        this._loginSwitch.block_signal_handler(this._switched);
        this._loginSwitch.active = running && startAtLogin;
        this._loginSwitch.unblock_signal_handler(this._switched);
    }

    _switchLogin() {
        this._quillane.set('StartAtLogin', new GLib.Variant('b', this._loginSwitch.active), true);
    }
});
