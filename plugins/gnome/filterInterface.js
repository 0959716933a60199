// The plug-ins' bus interface as filter_interface.xml describes it: its calls, and as
// annotations its version, its numbers and its errors' names, which both plug-ins, the
// application and the tests take from that one file.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const errorPrefix = 'local.quillane.Filter.Error.';
const busErrors = ['InvalidArgs', 'LimitsExceeded'];

// A call's failure: one of the interface's errors, or of the bus's own, and its message.
export class CallError extends Error {
    constructor(dbusName, message) {
        super(message);
        this.dbusName = dbusName;
    }
}

export class FilterInterface {
    // Reads the description beside the extension, in `dir`.
    constructor(dir) {
        const path = GLib.build_filenamev([dir, 'filter_interface.xml']);
        const xml = new TextDecoder().decode(GLib.file_get_contents(path)[1]);
        const node = Gio.DBusNodeInfo.new_for_xml(xml);
        this.filter = node.lookup_interface('local.quillane.Filter');
        this.hotKey = node.lookup_interface('local.quillane.HotKey');
        // Each number under its annotation's name, in lower camel case: uniformsSize, …
        this.numbers = {};
        for (const {key, value} of this.filter.annotations) {
            const name = key.replace(/^local\.quillane\./, '');
            if (/^[0-9]+$/.test(value))
                this.numbers[name[0].toLowerCase() + name.slice(1)] = Number(value);
        }
        this._errors = this.filter.annotations.find(a => a.key === 'local.quillane.Errors').value.split(' ');
    }

    get version() {
        return this.numbers.version;
    }

    // The bus's name of the error `name`: one of the interface's, or InvalidArgs or LimitsExceeded.
    errorName(name) {
        if (busErrors.includes(name))
            return `org.freedesktop.DBus.Error.${name}`;
        if (!this._errors.includes(name))
            throw new Error(`Quillane: no error ${name} in filter_interface.xml`);
        return errorPrefix + name;
    }

    error(name, message) {
        return new CallError(this.errorName(name), message);
    }
}
