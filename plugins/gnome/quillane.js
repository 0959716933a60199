// The Quillane application as the panel sees it: its state, read from its bus interface
// (org.quillane.Quillane.xml beside the extension) and followed through PropertiesChanged, and
// the calls that change it. Whoever holds the name is trusted with nothing: every value is
// checked and bounded before the panel shows it, and what is not as the interface says reads
// as absent.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const name = 'org.quillane.Quillane';
const path = '/org/quillane/Quillane';
const glassesNames = ['red', 'green', 'blue'];
// What the panel shows of a list of displays at most, and of a display's title.
const displaysShown = 16;
const titleLength = 80;

/**
 * @param {*} value - a value the application told
 * @param {number} length - the characters shown at most
 * @returns {string} the text it is, or empty
 */
function text(value, length) {
    return typeof value === 'string' ? value.slice(0, length) : '';
}

/**
 * @param {*} value - a value the application told
 * @param {number} low - the least it may be
 * @param {number} high - the most it may be
 * @returns {number|null} the number it is, or null
 */
function number(value, low, high) {
    return typeof value === 'number' && value >= low && value <= high ? value : null;
}

export class Quillane {
    // `dir` holds the interface's description; `changed` is called whenever the state changed.
    constructor(dir, changed) {
        const xml = new TextDecoder().decode(GLib.file_get_contents(GLib.build_filenamev([dir, `${name}.xml`]))[1]);
        this._info = Gio.DBusNodeInfo.new_for_xml(xml).lookup_interface(name);
        this._changed = changed;
        this._cancellable = new Gio.Cancellable();
        this._proxy = null;
        Gio.DBusProxy.new(Gio.DBus.session, Gio.DBusProxyFlags.DO_NOT_AUTO_START, this._info, name, path, name,
            this._cancellable, (source, result) => {
                try {
                    this._proxy = Gio.DBusProxy.new_finish(result);
                } catch (error) {
                    if (!error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        logError(error, 'Quillane: no proxy of the application');
                    return;
                }
                this._signals = ['g-properties-changed', 'notify::g-name-owner'].map(signal =>
                    this._proxy.connect(signal, () => this._changed()));
                this._changed();
            });
    }

    destroy() {
        this._cancellable.cancel();
        this._signals?.forEach(id => this._proxy.disconnect(id));
        this._proxy = null;
    }

    // The state as the application told it; `running` false (and nothing else) while none runs.
    get state() {
        if (!this._proxy?.g_name_owner)
            return {running: false};
        const value = property => this._proxy.get_cached_property(property)?.recursiveUnpack();
        const glasses = value('Glasses');
        const displays = Array.isArray(value('Displays')) ? value('Displays') : [];
        const excluded = value('ExcludedDisplays');
        return {
            running: true,
            on: value('On') === true,
            glasses: glassesNames.includes(glasses) ? glasses : null,
            textLevel: number(value('TextLevel'), 0, 1),
            lensLeak: number(value('LensLeak'), 0, 0.25),
            invert: value('Invert') === true,
            strongerPrivacy: value('StrongerPrivacy') === true,
            displays: displays.slice(0, displaysShown).map(([displayName, title, covered]) =>
                ({name: text(displayName, titleLength), title: text(title, titleLength), covered: covered === true})),
            excludedDisplays: Array.isArray(excluded) ? excluded.filter(n => typeof n === 'string') : [],
            startAtLogin: value('StartAtLogin') === true,
        };
    }

    // Switches the filter on, starting Quillane through the bus (its service file) when none runs;
    // `failed` hears why not, when the bus could not.
    turnOn(failed) {
        this._call('TurnOn', Gio.DBusCallFlags.NONE, failed);
    }

    turnOff() {
        this._call('TurnOff', Gio.DBusCallFlags.NO_AUTO_START);
    }

    quit() {
        this._call('Quit', Gio.DBusCallFlags.NO_AUTO_START);
    }

    // Sets the property to the variant, as the status menu would; a refusal changes nothing.
    // With `start`, Quillane is started to take it when none runs.
    set(property, value, start = false) {
        Gio.DBus.session.call(name, path, 'org.freedesktop.DBus.Properties', 'Set',
            new GLib.Variant('(ssv)', [name, property, value]), null,
            start ? Gio.DBusCallFlags.NONE : Gio.DBusCallFlags.NO_AUTO_START, -1, null,
            (bus, result) => {
                try {
                    bus.call_finish(result);
                } catch (error) {
                    logError(error, `Quillane: ${property} is unchanged`);
                }
            });
    }

    _call(method, flags, failed) {
        Gio.DBus.session.call(name, path, name, method, null, null, flags, -1, null, (bus, result) => {
            try {
                bus.call_finish(result);
            } catch (error) {
                Gio.DBusError.strip_remote_error(error);
                failed?.(error.message);
            }
        });
    }
}
