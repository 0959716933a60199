// The extension's face on the session bus, at /org/gnome/Shell/Extensions/Quillane of GNOME
// Shell's own name: the calls of filter_interface.xml, whose rules it keeps with the passes
// (passes.js). Any program of the session can call it: everything it takes is checked and read
// into memory of its own, and a client that leaves takes with it everything it held.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {HotKey} from './hotKey.js';
import {readMemoryFile} from './memoryFile.js';
import {Monitors} from './monitors.js';
import {Owners} from './owners.js';
import {Pass, Passes} from './passes.js';
import {slots, StageFilter} from './stageFilter.js';

const path = '/org/gnome/Shell/Extensions/Quillane';
// How long after passes ended their memory is collected, in seconds: what they held is
// JavaScript's to free, and its collector does not count memory outside its own heap.
const collectAfter = 1;

export class FilterBus {
    // `handedOver` is what handOver() of the bus before gave, to go on with.
    constructor(extension, filterInterface, handedOver = null) {
        this._interface = filterInterface;
        this._numbers = filterInterface.numbers;
        this._monitors = handedOver?.monitors ?? new Monitors();
        this._stage = new StageFilter(extension.path, this._monitors, this._numbers, handedOver?.patterns);
        this._owners = new Owners(owner => this._ownerGone(owner));
        this._hotKey = new HotKey(extension.getSettings(), this._owners, filterInterface, path);
        this._passes = new Passes(filterInterface, {
            stopped: (pass, error, message) => Gio.DBus.session.emit_signal(pass.owner, path, filterInterface.filter.name,
                'Stopped', new GLib.Variant('(tss)', [pass.id, error, message])),
            freed: output => this._exported[0].emit_signal('Freed', new GLib.Variant('(s)', [output])),
        });
        this._collecting = null;
        this._destroyed = false;
        this._exported = [filterInterface.filter, filterInterface.hotKey].map(info => {
            const exported = Gio.DBusExportedObject.wrapJSObject(info, this);
            exported.export(Gio.DBus.session, path);
            return exported;
        });
        this._monitorsChanged = Main.layoutManager.connect('monitors-changed', () => this._outputsChanged());
        this._painted = global.stage.connect('after-paint', (stage, view) => this._countFrames(view));
        if (handedOver)
            this._goOn(handedOver);
    }

    // Every pass ends, its owner told that the extension is off.
    destroy() {
        this._passes.endWhere(() => true, 'Unloaded', 'GNOME Shell turned Quillane\'s extension off.');
        this._takeDown();
    }

    // Everything made is taken down, and what the clients asked for is given, as plain data, for
    // a bus made at once after this one to go on with: their passes, their dot patterns'
    // bytes, the holder of the hot key and the monitors' names. Nobody is told anything.
    handOver() {
        const handedOver = {
            passes: [...this._passes.values()],
            hotKeyOwner: this._hotKey.owner,
            monitors: this._monitors,
            patterns: this._stage.patterns,
        };
        this._takeDown();
        return handedOver;
    }

    _takeDown() {
        this._destroyed = true;
        Main.layoutManager.disconnect(this._monitorsChanged);
        global.stage.disconnect(this._painted);
        this._hotKey.release();
        this._owners.destroy();
        for (const exported of this._exported)
            exported.unexport();
        this._stage.destroy();
        if (this._collecting)
            GLib.source_remove(this._collecting);
    }

    // The passes and the hot key of a bus before, drawn and held again; an owner that left the
    // bus meanwhile takes them with it as it leaves (its watch says so at once).
    _goOn({passes, hotKeyOwner}) {
        for (const pass of passes)
            this._passes.add(pass);
        if (hotKeyOwner)
            this._hotKey.grab(hotKeyOwner);
        for (const owner of new Set([...passes.map(pass => pass.owner), hotKeyOwner].filter(Boolean)))
            this._owners.watch(owner);
        this._redraw();
    }

    // The calls. Each answers its invocation, with an error if it fails.

    Version() {
        return this._interface.version;
    }

    OutputsAsync(parameters, invocation) {
        this._monitors.ready.then(() => invocation.return_value(new GLib.Variant('(aa{sv})', [this._monitors.outputs()])));
    }

    FilterAsync([id, output, uniforms, pattern, shading, opacity, countOnly], invocation) {
        this._answer(invocation, files => {
            this._filter(invocation, {id, output, uniforms, opacity, countOnly}, files[pattern], files[shading]);
            return undefined;
        });
    }

    UpdateAsync([id, uniforms, shading], invocation) {
        this._answer(invocation, files => {
            const pass = this._passes.own(invocation.get_sender(), id);
            this._checkUniforms(uniforms);
            pass.shading = this._read(files[shading], pass.draws ? this._shadingSizeOf(uniforms) : 0, 'shading table');
            pass.uniforms = uniforms;
            this._redraw();
            return null;
        });
    }

    StopAsync([id], invocation) {
        this._answer(invocation, () => {
            this._passes.end(this._passes.own(invocation.get_sender(), id), 'Stopped', 'Stopped before its first frame.');
            this._redraw();
            // What the pass held is collected now, between frames: left to JavaScript, whose
            // collector counts only its own heap, it piles up with each switch (a switch-on
            // brings each monitor's dot pattern anew) until a collection comes in the middle of
            // a frame, where GJS drops the callbacks that frame makes (the effect's paint, the
            // frame's count), and a switch-on on a still screen then waits in vain for its first
            // frame.
            System.gc();
            return null;
        });
    }

    FramesDrawnAsync([id], invocation) {
        this._answer(invocation, () => new GLib.Variant('(x)', [this._passes.own(invocation.get_sender(), id).framesDrawn]));
    }

    GrabHotKeyAsync(parameters, invocation) {
        this._answer(invocation, () => this._hotKey.grab(invocation.get_sender()));
    }

    ReleaseHotKeyAsync(parameters, invocation) {
        this._answer(invocation, () => {
            this._hotKey.releaseFor(invocation.get_sender());
            return null;
        });
    }

    // The calls' work.

    // Runs `work` with the call's files, which gives the answer's value (null for none,
    // undefined when the answer comes later) or throws the call's failure. The files are the
    // extension's own descriptors, closed once the work is done.
    _answer(invocation, work) {
        const files = invocation.get_message().get_unix_fd_list()?.steal_fds() ?? [];
        let value;
        try {
            value = work(files);
        } catch (error) {
            if (!error.dbusName)
                logError(error, 'Quillane');
            invocation.return_dbus_error(error.dbusName ?? this._interface.errorName('Failed'), error.message);
            return;
        } finally {
            files.forEach(fd => GLib.close(fd));
        }
        if (value !== undefined)
            invocation.return_value(value);
    }

    _filter(invocation, {id, output, uniforms, opacity, countOnly}, patternFile, shadingFile) {
        const monitor = this._monitors.named(output);
        if (!monitor)
            throw this._interface.error('NoSuchOutput', `GNOME has no display named "${output}".`);
        this._checkUniforms(uniforms);
        if (!(opacity >= 0 && opacity <= 1))
            throw this._interface.error('InvalidArgs', `The opacity ${opacity} is outside 0 … 1.`);
        const size = this._monitors.pixelSizeOf(monitor);
        const owner = invocation.get_sender();
        const asked = new Pass({id, owner, output, uniforms, opacity, countOnly, size, invocation});
        this._passes.admit(asked, slots);
        const [width, height] = asked.draws ? size : [0, 0];
        const pattern = this._read(patternFile, width * height, 'dot pattern', this._stage.knownPatterns);
        asked.shading = this._read(shadingFile, asked.draws ? this._shadingSizeOf(uniforms) : 0, 'shading table');
        if (asked.draws)
            asked.pattern = this._stage.patternOf(pattern, width, height);
        this._passes.add(asked);
        this._owners.watch(owner);
        this._redraw();
    }

    // The call's file, read: it must hold `size` bytes; where it holds one of the `known`, that.
    _read(file, size, what, known = []) {
        if (file === undefined)
            throw this._interface.error('InvalidArgs', `The ${what} is missing.`);
        return readMemoryFile(file, size, what, message => this._interface.error('InvalidArgs', message), known);
    }

    // Why the application could not have sent the constant block, thrown.
    _checkUniforms(uniforms) {
        const {uniformsSize, pointSizeIndex, largestPointSize} = this._numbers;
        if (uniforms.length !== uniformsSize)
            throw this._interface.error('InvalidArgs', `The filter's constant block has ${uniforms.length} bytes instead of ${uniformsSize}.`);
        const floats = new Float32Array(uniforms.slice().buffer);
        for (let i = 0; i < floats.length; i++) {
            const [low, high] = i === pointSizeIndex ? [1, largestPointSize] : [0, 1];
            if (!(floats[i] >= low && floats[i] <= high))
                throw this._interface.error('InvalidArgs', `The filter's constant block has ${floats[i]} at float ${i}, outside ${low} … ${high}.`);
        }
    }

    // The bytes of the program's output over brightness and dot case for the uniforms: a row a
    // case.
    _shadingSizeOf(uniforms) {
        const n = this._numbers;
        const floats = new Float32Array(uniforms.slice().buffer);
        const stronger = floats[n.equalBrightnessIndex] > 0.5 && floats[n.strongerPrivacyIndex] > 0.5;
        return (stronger ? n.strongerShadingCases : n.shadingCases) * n.shadingRowPixels * 4;
    }

    // An application that ends, however it ends, takes its filters and its hot key with it; what
    // they held is collected soon after.
    _ownerGone(owner) {
        this._passes.endWhere(pass => pass.owner === owner);
        this._hotKey.ownerGone(owner);
        this._redraw();
        this._collectSoon();
    }

    // What an owner that left held is collected soon after.
    _collectSoon() {
        this._collecting ??= GLib.timeout_add_seconds(GLib.PRIORITY_LOW, collectAfter, () => {
            this._collecting = null;
            System.gc();
            return GLib.SOURCE_REMOVE;
        });
    }

    // The monitors changed: a pass whose monitor went or changed its size in device pixels
    // ends; the others go on where their monitors are now.
    _outputsChanged() {
        this._monitors.changed().then(() => {
            if (this._destroyed)
                return;
            for (const pass of [...this._passes.values()]) {
                const monitor = this._monitors.named(pass.output);
                const size = monitor ? this._monitors.pixelSizeOf(monitor) : null;
                if (!size || size[0] !== pass.size[0] || size[1] !== pass.size[1])
                    this._passes.end(pass, 'DisplayGone', `The display ${pass.output} changed or was disconnected.`);
            }
            this._redraw();
            this._exported[0].emit_signal('OutputsChanged', null);
        });
    }

    // A view of the stage was painted: a frame of its monitor, for every pass there.
    _countFrames(view) {
        if (!view || this._passes.size === 0)
            return;
        const monitor = this._monitors.drawnBy(view);
        if (!monitor)
            return;
        const output = this._monitors.nameOf(monitor);
        for (const pass of this._passes.values()) {
            if (pass.output !== output)
                continue;
            pass.framesDrawn++;
            if (pass.invocation) {
                pass.invocation.return_value(null);
                pass.invocation = null;
            }
        }
    }

    _redraw() {
        this._stage.draw(this._passes.drawn(), this._passes.values());
    }
}
