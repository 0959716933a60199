// For Quillane's tests in a GNOME Shell of their own: the shell's Eval call answers them, and
// what changes between screenshots by itself (the overview at start, the clock in the top bar,
// notification banners) is out of the way. Written in the module form, as Quillane's extension
// is, and built in both forms (cmake/gnome_extension.cmake).
import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class TestHelper extends Extension {
    enable() {
        global.context.unsafe_mode = true;
        // The shell opens the overview as its start-up animation, which may come after this, and
        // marks the overview shown only after its 'startup-complete': closed once that is done.
        if (Main.layoutManager._startingUp) {
            Main.layoutManager.connect('startup-complete', () => GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                Main.overview.hide();
                return GLib.SOURCE_REMOVE;
            }));
        } else {
            Main.overview.hide();
        }
        // The panel itself: the layout manager shows its box again whenever the overview or a
        // fullscreen window comes and goes.
        Main.panel.hide();
        Main.messageTray.bannerBlocked = true;
        // A keyboard from the start, as a user's session has: without one a client's window
        // gets the keyboard's focus only once a test presses a key (on GNOME 50), and its title
        // bar changes then, between screenshots.
        this._keyboard = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    }

    disable() {}
}
