// The clients of the bus that hold something of the extension's, watched: when one leaves the
// bus, however it ends, whoever asked hears so, once.
import Gio from 'gi://Gio';

export class Owners {
    constructor(gone) {
        this._gone = gone;
        this._watches = new Map();
    }

    watch(owner) {
        if (this._watches.has(owner))
            return;
        this._watches.set(owner, Gio.bus_watch_name(Gio.BusType.SESSION, owner, Gio.BusNameWatcherFlags.NONE,
            null, () => this._left(owner)));
    }

    _left(owner) {
        Gio.bus_unwatch_name(this._watches.get(owner));
        this._watches.delete(owner);
        this._gone(owner);
    }

    destroy() {
        for (const watch of this._watches.values())
            Gio.bus_unwatch_name(watch);
        this._watches.clear();
    }
}
