// Quillane's GNOME Shell extension: the filter program as GNOME Shell's last pass over the
// stage, each monitor drawn as the Quillane application asks over the session bus
// (filter_interface.xml), and the application's hot key. It holds nothing the application did not
// give it, and when the application leaves the bus, however it ends, its filters and its hot key
// go with it. It stays on through the lock screen, so that a locked screen stays filtered and the
// screen after unlocking is filtered as before.
//
// This is the module form that GNOME Shell 45 and later load; the build writes the form of GNOME
// Shell 43 and 44 from it (cmake/write_gnome_extension.cmake), so keep to one import a line, of
// the kinds that file knows.
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import {FilterBus} from './filterBus.js';
import {FilterInterface} from './filterInterface.js';
import {Monitors} from './monitors.js';

export default class QuillaneExtension extends Extension {
    enable() {
        // Off and on again at once: GNOME does that to every extension enabled after one that
        // goes, as when the screen locks. The filter and the hot key stay as they were.
        if (this._ending) {
            GLib.source_remove(this._ending);
            this._ending = null;
            return;
        }
        this._bus = new FilterBus(this, new FilterInterface(this.path), new Monitors());
    }

    // Done once GNOME is done with what it does now, unless it enables the extension again first.
    disable() {
        this._ending = GLib.idle_add(GLib.PRIORITY_HIGH, () => {
            this._ending = null;
            this._bus.destroy();
            this._bus = null;
            return GLib.SOURCE_REMOVE;
        });
    }
}
