// The shortcut picker: a window that records the next key combination pressed. Escape leaves
// the key as it was, Backspace leaves none; a combination the application can't take, or one
// GNOME already uses, is refused with why (and its owner's name), and the window waits for
// another.
import Adw from 'gi://Adw';
import GObject from 'gi://GObject';
import Gdk from 'gi://Gdk';
import Gtk from 'gi://Gtk';
import {combinationOf, holderOf} from './shellKeys.js';

const asked = 'Press the keys that are to turn the filter on and off: Ctrl or Alt with a letter, a digit or F1 to F12.';

export const ShortcutDialog = GObject.registerClass(
class ShortcutDialog extends Adw.Window {
    // `now` is the key in effect, as GNOME writes it; `chosen` takes the new one ('' for none).
    _init(parent, now, chosen) {
        super._init({
            title: 'Quillane Hot Key',
            modal: true,
            transient_for: parent,
            default_width: 440,
            name: 'quillane-shortcut-dialog',
        });
        this._chosen = chosen;
        this._page = new Adw.StatusPage({
            title: now ? `Now: ${Gtk.accelerator_get_label(...Gtk.accelerator_parse(now).slice(-2))}` : 'Now: none',
            description: `${asked}\nEscape leaves it as it is; Backspace leaves Quillane without a hot key.`,
            icon_name: 'preferences-desktop-keyboard-shortcuts-symbolic',
        });
        const box = new Gtk.Box({orientation: Gtk.Orientation.VERTICAL});
        box.append(new Adw.HeaderBar());
        box.append(this._page);
        this.set_content(box);
        // The keys GNOME uses reach the window too, as in GNOME's own settings: GNOME asks once
        // whether it may.
        this.connect('map', () => this.get_surface().inhibit_system_shortcuts(null));
        const keys = new Gtk.EventControllerKey();
        keys.connect('key-pressed', (controller, keyval, keycode, state) => this._pressed(keyval, keycode, state));
        this.add_controller(keys);
    }

    _pressed(keyval, keycode, state) {
        const modifiers = state & Gtk.accelerator_get_default_mod_mask();
        if (keyval === Gdk.KEY_Escape && modifiers === 0) {
            this.close();
        } else if (keyval === Gdk.KEY_BackSpace && modifiers === 0) {
            this._chosen('');
            this.close();
        } else {
            const combination = combinationOf(this.get_display(), keycode, modifiers);
            if (!combination)
                return Gdk.EVENT_PROPAGATE;
            const holder = combination.refused ? null : holderOf(combination.accelerator);
            if (combination.refused || holder) {
                this._page.title = combination.refused ?? `${combination.label} is taken by ${holder}`;
                this._page.description = asked;
                return Gdk.EVENT_STOP;
            }
            this._chosen(combination.accelerator);
            this.close();
        }
        return Gdk.EVENT_STOP;
    }
});
