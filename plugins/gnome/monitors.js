// GNOME's monitors as the application knows them: by their connectors (GNOME gives extensions
// none, so they are read from the display configuration), where they lie, and their size in
// device pixels.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';

/**
 * @param {Clutter.StageView} view - a view of the stage
 * @param {object} monitor - one of the layout manager's monitors
 * @returns {boolean} whether the view draws the monitor: each monitor has a view, at its place
 */
function draws(view, monitor) {
    return view.layout.x === monitor.x && view.layout.y === monitor.y;
}

export class Monitors {
    constructor() {
        this._connectors = new Map();
        this.ready = this._readConnectors();
    }

    // Reads the connectors again, after the monitors changed; `ready` settles once they are read.
    changed() {
        this.ready = this._readConnectors();
        return this.ready;
    }

    nameOf(monitor) {
        return this._connectors.get(monitor.index) ?? `Monitor-${monitor.index}`;
    }

    named(output) {
        return Main.layoutManager.monitors.find(monitor => this.nameOf(monitor) === output) ?? null;
    }

    // The monitor that the view of the stage draws: each monitor has a view, at its place. Its
    // place is read as a property: get_layout() wants a rectangle of cairo's on GNOME 43 and of
    // Mtk's on 48 and later.
    drawnBy(view) {
        return Main.layoutManager.monitors.find(monitor => draws(view, monitor)) ?? null;
    }

    // Device pixels per unit of the stage on the monitor: its scale where GNOME lays the stage
    // out in logical pixels (with the experimental scale-monitor-framebuffer), 1 where it lays
    // it out in device pixels and the scale only enlarges what is drawn (GNOME's default).
    pixelsPerStageUnit(monitor) {
        const view = global.stage.peek_stage_views().find(v => draws(v, monitor));
        return view ? view.get_scale() : 1;
    }

    pixelSizeOf(monitor) {
        const scale = this.pixelsPerStageUnit(monitor);
        return [Math.round(monitor.width * scale), Math.round(monitor.height * scale)];
    }

    // Each monitor in GNOME's order: its connector, where it lies in logical pixels (device
    // pixels over its scale, however GNOME lays the stage out), its scale and its refresh rate
    // in millihertz (which GNOME doesn't tell extensions: taken as 60 Hz).
    outputs() {
        return Main.layoutManager.monitors.map(monitor => {
            const scale = global.display.get_monitor_scale(monitor.index);
            const pointsPerUnit = this.pixelsPerStageUnit(monitor) / scale;
            const logical = value => GLib.Variant.new_int32(Math.round(value * pointsPerUnit));
            return {
                name: GLib.Variant.new_string(this.nameOf(monitor)),
                x: logical(monitor.x),
                y: logical(monitor.y),
                width: logical(monitor.width),
                height: logical(monitor.height),
                scale: GLib.Variant.new_double(scale),
                refreshRate: GLib.Variant.new_int32(60000),
            };
        });
    }

    _readConnectors() {
        return new Promise(resolve => {
            Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
                'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null, Gio.DBusCallFlags.NONE, -1, null,
                (bus, result) => {
                    try {
                        const [, monitors] = bus.call_finish(result).deepUnpack();
                        const manager = global.backend.get_monitor_manager();
                        this._connectors = new Map();
                        for (const [[connector]] of monitors) {
                            const index = manager.get_monitor_for_connector(connector);
                            if (index >= 0)
                                this._connectors.set(index, connector);
                        }
                    } catch (error) {
                        logError(error, 'Quillane: no monitor names');
                    }
                    resolve();
                });
        });
    }
}
