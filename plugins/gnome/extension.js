// Quillane's GNOME Shell extension: the filter program as GNOME Shell's last pass over the
// stage, each monitor drawn as the Quillane application asks over the session bus
// (filter_interface.xml), the application's hot key, and its panel in Quick Settings. It holds
// nothing the application did not give it, and when the application leaves the bus, however it
// ends, its filters and its hot key go with it. It stays on through the lock screen, so that a
// locked screen stays filtered and the screen after unlocking is filtered as before.
//
// This is the module form that GNOME Shell 45 and later load; the build writes the form of GNOME
// Shell 43 and 44 from it (cmake/write_gnome_extension.cmake), so keep to one import a line, of
// the kinds that file knows.
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import {FilterBus} from './filterBus.js';
import {FilterInterface} from './filterInterface.js';
import {Panel} from './panel.js';
import {staysEnabled} from './shell.js';

// GNOME turns an extension off and at once on again when one enabled before it goes (as when
// the screen locks, and with it the extensions that don't stay on the lock screen). disable()
// takes down everything it made all the same, and hands what the clients asked for to the
// enable() that follows, so that the screen stays filtered through it; one that comes later
// than this, in microseconds, starts afresh. Where GNOME is not to enable it again, the clients
// are told at once that the filter ended.
const handOverTime = 1000000;
let handedOver = null;

export default class QuillaneExtension extends Extension {
    enable() {
        const handed = handedOver && GLib.get_monotonic_time() - handedOver.time < handOverTime ? handedOver.bus : null;
        handedOver = null;
        this._bus = new FilterBus(this, new FilterInterface(this.path), handed);
        this._panel = new Panel(this.path);
    }

    disable() {
        this._panel.destroy();
        this._panel = null;
        if (staysEnabled(this))
            handedOver = {bus: this._bus.handOver(), time: GLib.get_monotonic_time()};
        else
            this._bus.destroy();
        this._bus = null;
    }
}
