// Quillane's GNOME Shell extension: the filter program as GNOME Shell's last pass over the
// stage, each monitor drawn with the constant block and the dot pattern that the Quillane
// application gives it over the session bus; and the application's hot key. It holds nothing the
// application did not give it, and when the application leaves the bus, however it ends, its
// filters and its hot key go with it. The calls and their rules are described in
// filter_interface.xml, which it reads; it stays on through the lock screen, so that a locked
// screen stays filtered and the screen after unlocking is filtered as before.
//
// This is the module form that GNOME Shell 45 and later load; the build writes the form of
// GNOME Shell 43 and 44 from it (cmake/write_gnome_extension.cmake), so keep to one import a
// line, of the kinds that file knows.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// Where the application finds the extension: on GNOME Shell's own bus name.
const busPath = '/org/gnome/Shell/Extensions/Quillane';
const filterInterface = 'local.quillane.Filter';
const hotKeyInterface = 'local.quillane.HotKey';
const errorPrefix = 'local.quillane.Filter.Error.';
const invalidArgs = 'org.freedesktop.DBus.Error.InvalidArgs';

// The program's constant block, in bytes; the place of its point size among its floats, which
// lies in 1 … 16 where every other value lies in 0 … 1; and the monitors the effect draws at once.
const uniformsSize = 128;
const pointSizeIndex = 24;
// The places of the modes that decide the shading table's cases.
const equalBrightnessIndex = 27;
const strongerPrivacyIndex = 30;
// The bytes of one dot case's row of a shading table: a blue, green, red, alpha pixel for each
// brightness step; each slot has 16 rows of the effect's shading texture.
const shadingRowSize = 4097 * 4;
const shadingRowsPerSlot = 16;
const largestPointSize = 16;
const slots = 8;
// Dot patterns kept while no pass uses them, for the next switch-on.
const patternsKept = 2;
const hotKeySetting = 'toggle-filter';

// The snippet's declarations: the filter program's shared part as GLSL 1.20, with the
// monitors' slots (gnome_filter.glsl). Read once: every effect of the class shares its pipeline.
let declarations = null;

function readText(dir, name) {
    return new TextDecoder().decode(GLib.file_get_contents(GLib.build_filenamev([dir, name]))[1]);
}

// Why the application could not have sent the constant block, or null.
function invalidity(uniforms) {
    if (uniforms.length !== uniformsSize)
        return `The filter's constant block has ${uniforms.length} bytes instead of ${uniformsSize}.`;
    const floats = new Float32Array(uniforms.slice().buffer);
    for (let i = 0; i < floats.length; i++) {
        const [low, high] = i === pointSizeIndex ? [1, largestPointSize] : [0, 1];
        if (!(floats[i] >= low && floats[i] <= high))
            return `The filter's constant block has ${floats[i]} at float ${i}, outside ${low} … ${high}.`;
    }
    return null;
}

// A call's failure: its error name (after the interface's prefix unless it has dots) and message.
class CallError extends Error {
    constructor(name, message) {
        super(message);
        this.dbusName = name.includes('.') ? name : errorPrefix + name;
    }
}

// The filter over the stage. The stage is painted into the effect's texture and drawn through
// the program, where a monitor is filtered; each slot's dot pattern is its layer, 1 + slot, and
// the slots' shading tables are one texture, the layer after theirs. Before that, the surround
// pass draws each slot's surround from the same picture into a texture of its own, the layer
// after the shading tables: with Stronger Privacy the program reads it.
const FilterEffect = GObject.registerClass(class FilterEffect extends Shell.GLSLEffect {
    // `makeTexture(width, height)` makes a texture to paint into.
    _init(noPattern, makeTexture) {
        super._init();
        this._layers = new Array(slots + 2).fill(noPattern);
        this._layersSet = new Array(slots + 2).fill(null);
        this._makeTexture = makeTexture;
        this._targetSize = null;
        this._surround = null;
        this._noPattern = noPattern;
        // Drawn over the filter's own: the surround pass's pipeline is the filter's, which holds
        // the declarations, the layers and the uniforms.
        this._passSnippet = Cogl.Snippet.new(snippetHooks().FRAGMENT, '',
            'cogl_color_out = quillaneSurround(cogl_tex_coord_in[0].st);');
        // The program's blocks, in device pixels.
        this._block = parseFloat(declarations.match(/ surroundBlock = ([0-9.]+)/)[1]);
    }

    vfunc_build_pipeline() {
        this.add_glsl_snippet(snippetHooks().FRAGMENT, declarations,
            'cogl_color_out = quillaneFiltered(cogl_color_out, cogl_tex_coord_in[0].st);', false);
    }

    // The slot's pattern texture, from the next frame on.
    setPattern(slot, texture) {
        this._layers[slot] = texture;
        this.queue_repaint();
    }

    // The slots' shading tables, from the next frame on.
    setShading(texture) {
        this.setPattern(slots, texture);
    }

    // Uniforms of the snippet, by name, each an array of floats in vec4s.
    setUniforms(uniforms) {
        for (const [name, values] of Object.entries(uniforms))
            this.set_uniform_float(this.get_uniform_location(name), 4, values);
    }

    // The slots' monitors' sizes in device pixels, null for a slot unused: each slot's blocks get
    // rows of their own in the surround texture.
    setSurrounds(sizes) {
        const blocks = sizes.map(size => size ? size.map(side => Math.ceil(side / this._block)) : [0, 0]);
        const surrounds = new Array(slots * 4).fill(0);
        let rows = 0;
        blocks.forEach(([across, down], slot) => {
            surrounds.splice(slot * 4, 3, rows, across, down);
            rows += down;
        });
        const width = Math.max(1, ...blocks.map(([across]) => across)), height = Math.max(1, rows);
        if (this._surround?.width !== width || this._surround?.height !== height) {
            const texture = this._makeTexture(width, height);
            const framebuffer = Cogl.Offscreen.new_with_texture(texture);
            framebuffer.allocate();
            framebuffer.orthographic(0, 0, width, height, -1, 1);
            this._surround = {framebuffer, width, height};
            this.setPattern(slots + 1, texture);
        }
        this.setUniforms({quillaneSurrounds: surrounds, quillaneSurroundSize: [width, height, 0, 0]});
    }

    // The stage is painted once a monitor: its picture must be painted anew for each, or a
    // monitor painted after the first gets the first one's picture.
    vfunc_paint(node, paintContext, flags) {
        super.vfunc_paint(node, paintContext, flags | Clutter.EffectPaintFlags.ACTOR_DIRTY);
    }

    vfunc_paint_target(node, paintContext) {
        const pipeline = this.get_pipeline();
        this._layers.forEach((texture, slot) => {
            if (this._layersSet[slot] === texture)
                return;
            pipeline.set_layer_texture(1 + slot, texture);
            pipeline.set_layer_combine(1 + slot, 'RGBA = REPLACE(PREVIOUS)');
            pipeline.set_layer_filters(1 + slot, Cogl.PipelineFilter.NEAREST, Cogl.PipelineFilter.NEAREST);
            this._layersSet[slot] = texture;
        });
        this._placeTarget();
        this._paintSurround(node);
        super.vfunc_paint_target(node, paintContext);
    }

    // The surround pass, as a node before the filter's: drawn into the surround texture once the
    // stage is in the effect's picture, and nothing onto the stage. It reads the picture, not
    // the surround texture it draws into.
    _paintSurround(node) {
        if (!this._surround)
            return;
        const {framebuffer, width, height} = this._surround;
        const pipeline = this.get_pipeline().copy();
        pipeline.add_snippet(this._passSnippet);
        pipeline.set_layer_texture(slots + 2, this._noPattern);
        const layer = Clutter.LayerNode.new_to_framebuffer(framebuffer, pipeline);
        node.add_child(layer);
        const pass = Clutter.PipelineNode.new(pipeline);
        layer.add_child(pass);
        pass.add_texture_rectangle(Clutter.ActorBox.new(0, 0, width, height), 0, 0, 1, 1);
    }

    // Clutter makes the effect's picture larger than the stage, by a rule of its own (its
    // paint box enlarged for effects): its right edge the stage's rounded up past 0.75 pixels,
    // its width the stage's and 3 more.
    _placeTarget() {
        const width = Math.round(global.stage.width), height = Math.round(global.stage.height);
        const key = `${width}x${height}`;
        if (this._targetSize === key)
            return;
        this._targetSize = key;
        const x = Math.ceil(global.stage.width + 0.75) - width - 3;
        const y = Math.ceil(global.stage.height + 0.75) - height - 3;
        this.setUniforms({quillaneTarget: [x, y, width + 3, height + 3]});
    }
});

// GNOME 48 moved the snippets' hooks to Cogl.
function snippetHooks() {
    return Shell.SnippetHook ?? Cogl.SnippetHook;
}

// One monitor's filter, as a client asked for it.
class Pass {
    constructor(id, owner, output, uniforms, opacity, countOnly, size, invocation) {
        this.id = id;
        this.owner = owner;
        this.output = output;
        this.uniforms = uniforms;
        this.opacity = opacity;
        this.countOnly = countOnly;
        // The monitor's size in device pixels when the pass began.
        this.size = size;
        this.framesDrawn = 0;
        // The Filter call, answered at the pass's first frame.
        this.invocation = invocation;
        this.pattern = null;
        this.shading = null;
    }

    get shows() {
        return !this.countOnly && this.opacity > 0;
    }

    get draws() {
        return !this.countOnly;
    }
}

export default class QuillaneExtension extends Extension {
    enable() {
        // Off and on again at once: GNOME does that to every extension enabled after one that
        // goes, as when the screen locks. The filter and the hot key stay as they were.
        if (this._ending) {
            GLib.source_remove(this._ending);
            this._ending = null;
            return;
        }
        declarations ??= readText(this.path, 'filter.glsl');
        const node = Gio.DBusNodeInfo.new_for_xml(readText(this.path, 'filter_interface.xml'));
        const filter = node.lookup_interface(filterInterface);
        this._version = Number(filter.annotations.find(a => a.key === 'local.quillane.Version').value);
        // By owner and the owner's id of the pass.
        this._passes = new Map();
        this._owners = new Map();
        this._hotKeyOwner = null;
        this._patterns = new Map();
        this._noPattern = this._texture(new Uint8Array(1), Cogl.PixelFormat.A_8, 1, 1, 1);
        this._shadings = [];
        this._effect = null;
        this._connectors = new Map();
        this._layout = this._readLayout();
        this._buses = [filter, node.lookup_interface(hotKeyInterface)].map(info => {
            const bus = Gio.DBusExportedObject.wrapJSObject(info, this);
            bus.export(Gio.DBus.session, busPath);
            return bus;
        });
        this._monitorsChanged = Main.layoutManager.connect('monitors-changed', () => this._outputsChanged());
        this._painted = global.stage.connect('after-paint', (stage, view) => this._countFrames(view));
    }

    // Done once GNOME is done with what it does now, unless it enables the extension again first.
    disable() {
        this._ending = GLib.idle_add(GLib.PRIORITY_HIGH, () => {
            this._ending = null;
            this._tearDown();
            return GLib.SOURCE_REMOVE;
        });
    }

    _tearDown() {
        Main.layoutManager.disconnect(this._monitorsChanged);
        global.stage.disconnect(this._painted);
        for (const key of [...this._passes.keys()])
            this._endPass(key, 'Unloaded', 'GNOME Shell turned Quillane\'s extension off.');
        this._releaseHotKey();
        for (const watch of this._owners.values())
            Gio.bus_unwatch_name(watch);
        for (const bus of this._buses)
            bus.unexport();
        this._buses = null;
        this._passes = null;
        this._owners = null;
        this._patterns = null;
        this._noPattern = null;
        this._shadings = null;
    }

    // The bus calls. Each answers its invocation, with an error if it fails.

    Version() {
        return this._version;
    }

    // Each monitor in GNOME's order: its connector, where it lies in logical pixels (device
    // pixels over its scale, however GNOME lays the stage out), its scale and its refresh rate
    // in millihertz (which GNOME doesn't tell extensions: taken as 60 Hz).
    OutputsAsync(parameters, invocation) {
        this._layout.then(() => {
            invocation.return_value(new GLib.Variant('(aa{sv})', [Main.layoutManager.monitors.map(monitor => {
                const scale = global.display.get_monitor_scale(monitor.index);
                const pointsPerUnit = this._pixelsPerStageUnit(monitor) / scale;
                const logical = value => GLib.Variant.new_int32(Math.round(value * pointsPerUnit));
                return {
                    name: GLib.Variant.new_string(this._nameOf(monitor)),
                    x: logical(monitor.x),
                    y: logical(monitor.y),
                    width: logical(monitor.width),
                    height: logical(monitor.height),
                    scale: GLib.Variant.new_double(scale),
                    refreshRate: GLib.Variant.new_int32(60000),
                };
            })]));
        });
    }

    FilterAsync([id, output, uniforms, pattern, shading, opacity, countOnly], invocation) {
        this._answer(invocation, () => {
            const files = this._takeFiles(invocation);
            try {
                this._filter(id, output, uniforms, files[pattern], files[shading], opacity, countOnly, invocation);
            } finally {
                files.forEach(fd => GLib.close(fd));
            }
            return undefined;
        });
    }

    UpdateAsync([id, uniforms, shading], invocation) {
        this._answer(invocation, () => {
            const files = this._takeFiles(invocation);
            try {
                const pass = this._passes.get(this._ownKey(id, invocation));
                this._checkUniforms(uniforms);
                if (pass.draws)
                    pass.shading = this._shadingFrom(files[shading], uniforms);
                pass.uniforms = uniforms;
            } finally {
                files.forEach(fd => GLib.close(fd));
            }
            this._redraw();
            return null;
        });
    }

    StopAsync([id], invocation) {
        this._answer(invocation, () => {
            this._endPass(this._ownKey(id, invocation), 'Stopped', 'Stopped before its first frame.');
            return null;
        });
    }

    FramesDrawnAsync([id], invocation) {
        this._answer(invocation, () =>
            new GLib.Variant('(x)', [this._passes.get(this._ownKey(id, invocation)).framesDrawn]));
    }

    // The hot key of the settings schema, for its caller alone, pressed while the caller is on
    // the bus: the binding as GNOME writes it, or empty when the shell refuses it.
    GrabHotKeyAsync(parameters, invocation) {
        this._answer(invocation, () => {
            const owner = invocation.get_sender();
            if (this._hotKeyOwner !== null && this._hotKeyOwner !== owner)
                throw new CallError('Taken', 'Another program holds Quillane\'s hot key.');
            this._releaseHotKey();
            const action = Main.wm.addKeybinding(hotKeySetting, this.getSettings(), Meta.KeyBindingFlags.IGNORE_AUTOREPEAT,
                Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP,
                () => Gio.DBus.session.emit_signal(this._hotKeyOwner, busPath, hotKeyInterface, 'HotKeyPressed', null));
            if (action === Meta.KeyBindingAction.NONE)
                return new GLib.Variant('(s)', ['']);
            this._hotKeyOwner = owner;
            this._watch(owner);
            return new GLib.Variant('(s)', [this.getSettings().get_strv(hotKeySetting)[0] ?? '']);
        });
    }

    ReleaseHotKeyAsync(parameters, invocation) {
        this._answer(invocation, () => {
            if (this._hotKeyOwner !== invocation.get_sender())
                throw new CallError('NotHeld', 'You hold no hot key of Quillane\'s.');
            this._releaseHotKey();
            return null;
        });
    }

    // The calls' work.

    // Runs `work`, which gives the answer's value (null for none, undefined when the answer
    // comes later) or throws the call's failure.
    _answer(invocation, work) {
        let value;
        try {
            value = work();
        } catch (error) {
            invocation.return_dbus_error(error.dbusName ?? `${errorPrefix}Failed`, error.message);
            return;
        }
        if (value !== undefined)
            invocation.return_value(value);
    }

    // The call's files, each taken from the message: closed by the caller of this, at once.
    _takeFiles(invocation) {
        return invocation.get_message().get_unix_fd_list()?.steal_fds() ?? [];
    }

    _filter(id, output, uniforms, patternFile, shadingFile, opacity, countOnly, invocation) {
        const monitor = this._monitorNamed(output);
        if (!monitor)
            throw new CallError('NoSuchOutput', `GNOME has no display named "${output}".`);
        this._checkUniforms(uniforms);
        if (!(opacity >= 0 && opacity <= 1))
            throw new CallError(invalidArgs, `The opacity ${opacity} is outside 0 … 1.`);
        const owner = invocation.get_sender();
        if (this._passes.has(`${owner} ${id}`))
            throw new CallError(invalidArgs, `You have a filter ${id} already.`);
        const size = this._pixelSizeOf(monitor);
        const asked = new Pass(id, owner, output, uniforms, opacity, countOnly, size, invocation);
        const passes = [...this._passes.entries()];
        if (asked.shows && passes.some(([, pass]) => pass.output === output && pass.owner !== owner && pass.shows))
            throw new CallError('Taken', `Another program filters the display ${output}.`);
        if (asked.draws) {
            const drawnElsewhere = new Set(passes.filter(([, p]) => p.draws && p.output !== output).map(([, p]) => p.output));
            if (drawnElsewhere.size >= slots)
                throw new CallError('TooManyOutputs', `Quillane's extension filters at most ${slots} monitors at once.`);
            asked.pattern = this._patternFor(size, uniforms, patternFile);
            asked.shading = this._shadingFrom(shadingFile, uniforms);
        }
        for (const [key, pass] of passes) {
            if (pass.output === output && pass.owner === owner)
                this._endPass(key, 'Replaced', `A newer filter of the display ${output} took its place.`);
        }
        this._watch(owner);
        this._passes.set(`${owner} ${id}`, asked);
        this._redraw();
    }

    _checkUniforms(uniforms) {
        const why = invalidity(uniforms);
        if (why)
            throw new CallError(invalidArgs, why);
    }

    // The key of the caller's own pass `id`.
    _ownKey(id, invocation) {
        const key = `${invocation.get_sender()} ${id}`;
        if (!this._passes.has(key))
            throw new CallError('NotFiltered', `No filter ${id} of yours is drawn.`);
        return key;
    }

    // Ends the pass. Before its first frame its Filter call fails; after it, its owner hears
    // the signal, unless the owner itself stopped it.
    _endPass(key, error, message) {
        const pass = this._passes.get(key);
        if (!pass)
            return;
        this._passes.delete(key);
        this._redraw();
        if (!error)
            return;
        if (pass.invocation) {
            pass.invocation.return_dbus_error(errorPrefix + error, message);
        } else if (error !== 'Stopped') {
            Gio.DBus.session.emit_signal(pass.owner, busPath, filterInterface, 'Stopped',
                new GLib.Variant('(tss)', [pass.id, errorPrefix + error, message]));
        }
    }

    // The dot pattern of a monitor of `size` device pixels for the uniforms: the one made before
    // for the same, or one made from the file, which is checked either way.
    _patternFor([width, height], uniforms, file) {
        const bytes = this._contentsOf(file, width * height, 'dot pattern');
        const floats = new Float32Array(uniforms.slice().buffer);
        const key = `${width}x${height} ${floats[pointSizeIndex]} ${floats[pointSizeIndex + 2]}`;
        const pattern = this._patterns.get(key) ??
            {key, texture: this._texture(bytes, Cogl.PixelFormat.A_8, width, height, width)};
        // The most recently used last.
        this._patterns.delete(key);
        this._patterns.set(key, pattern);
        return pattern;
    }

    // The program's output over brightness and dot case for the uniforms, from the file: a row a
    // case, 16 rows with stronger privacy, else 4.
    _shadingFrom(file, uniforms) {
        const floats = new Float32Array(uniforms.slice().buffer);
        const stronger = floats[equalBrightnessIndex] > 0.5 && floats[strongerPrivacyIndex] > 0.5;
        return this._contentsOf(file, (stronger ? 16 : 4) * shadingRowSize, 'shading table');
    }

    // The file's bytes, which must be `size`.
    _contentsOf(file, size, what) {
        if (file === undefined)
            throw new CallError(invalidArgs, `The ${what} is missing.`);
        const mapped = GLib.MappedFile.new_from_fd(file, false);
        if (mapped.get_length() !== size)
            throw new CallError(invalidArgs, `The ${what} has ${mapped.get_length()} bytes instead of ${size}.`);
        return mapped.get_bytes();
    }

    // A texture of the bytes, `stride` bytes a row.
    _texture(bytes, format, width, height, stride) {
        const image = St.ImageContent.new_with_preferred_size(width, height);
        const data = [bytes instanceof GLib.Bytes ? bytes : new GLib.Bytes(bytes), format, width, height, stride];
        // GNOME 48 and later want Cogl's context first.
        if (image.set_bytes.length > data.length)
            data.unshift(global.stage.context.get_backend().get_cogl_context());
        image.set_bytes(...data);
        return image.get_texture();
    }

    // Patterns no pass uses go, beyond the few kept.
    _prunePatterns() {
        const used = new Set([...this._passes.values()].map(pass => pass.pattern?.key));
        const unused = [...this._patterns.keys()].filter(key => !used.has(key));
        for (const key of unused.slice(0, Math.max(0, unused.length - patternsKept)))
            this._patterns.delete(key);
    }

    _nameOf(monitor) {
        return this._connectors.get(monitor.index) ?? `Monitor-${monitor.index}`;
    }

    _monitorNamed(output) {
        return Main.layoutManager.monitors.find(monitor => this._nameOf(monitor) === output) ?? null;
    }

    // Each monitor's connector, from the display configuration: GNOME gives extensions none.
    _readLayout() {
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

    _pixelSizeOf(monitor) {
        const scale = this._pixelsPerStageUnit(monitor);
        return [Math.round(monitor.width * scale), Math.round(monitor.height * scale)];
    }

    // Device pixels per unit of the stage on the monitor: its scale where GNOME lays the stage
    // out in logical pixels (with the experimental scale-monitor-framebuffer), 1 where it lays
    // it out in device pixels and the scale only enlarges what is drawn (GNOME's default).
    _pixelsPerStageUnit(monitor) {
        const view = global.stage.peek_stage_views().find(v => this._draws(v, monitor));
        return view ? view.get_scale() : 1;
    }

    // Whether the view of the stage draws the monitor: each monitor has a view, at its place.
    // Its place is read as a property: get_layout() wants a rectangle of cairo's on GNOME 43 and
    // of Mtk's on 48 and later.
    _draws(view, monitor) {
        const {x, y} = view.layout;
        return x === monitor.x && y === monitor.y;
    }

    _watch(owner) {
        if (this._owners.has(owner))
            return;
        this._owners.set(owner, Gio.bus_watch_name(Gio.BusType.SESSION, owner, Gio.BusNameWatcherFlags.NONE,
            null, () => this._ownerGone(owner)));
    }

    // An application that ends, however it ends, takes its filters and its hot key with it.
    _ownerGone(owner) {
        Gio.bus_unwatch_name(this._owners.get(owner));
        this._owners.delete(owner);
        for (const [key, pass] of [...this._passes]) {
            if (pass.owner === owner)
                this._endPass(key);
        }
        if (this._hotKeyOwner === owner)
            this._releaseHotKey();
    }

    _releaseHotKey() {
        if (this._hotKeyOwner === null)
            return;
        Main.wm.removeKeybinding(hotKeySetting);
        this._hotKeyOwner = null;
    }

    // The monitors changed: a pass whose monitor went or changed its size in device pixels
    // ends; the others go on where their monitors are now.
    _outputsChanged() {
        this._layout = this._readLayout();
        this._layout.then(() => {
            if (!this._passes)
                return;
            for (const [key, pass] of [...this._passes]) {
                const monitor = this._monitorNamed(pass.output);
                const size = monitor ? this._pixelSizeOf(monitor) : null;
                if (!size || size[0] !== pass.size[0] || size[1] !== pass.size[1])
                    this._endPass(key, 'DisplayGone', `The display ${pass.output} changed or was disconnected.`);
            }
            this._redraw();
            this._buses[0].emit_signal('OutputsChanged', null);
        });
    }

    // A view of the stage was painted: a frame of its monitor, for every pass there.
    _countFrames(view) {
        if (!view || this._passes.size === 0)
            return;
        const monitor = Main.layoutManager.monitors.find(m => this._draws(view, m));
        if (!monitor)
            return;
        const output = this._nameOf(monitor);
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

    // Each drawn monitor's pass: the one that shows there, else one that draws unseen.
    _drawnPasses() {
        const drawn = new Map();
        for (const pass of this._passes.values()) {
            if (pass.draws && (!drawn.has(pass.output) || pass.shows))
                drawn.set(pass.output, pass);
        }
        return [...drawn.values()];
    }

    // The effect is on the stage while a monitor is drawn through it. Fullscreen windows are
    // then composited too, rather than handed straight to the monitor past the effect.
    _redraw() {
        const drawn = this._drawnPasses();
        if (drawn.length > 0 && !this._effect) {
            this._effect = new FilterEffect(this._noPattern,
                (width, height) => this._texture(new Uint8Array(width * height * 4), Cogl.PixelFormat.RGBA_8888, width, height, width * 4));
            this._shadings = [];
            global.stage.add_effect_with_name('quillane', this._effect);
            this._disableUnredirect(true);
        } else if (drawn.length === 0 && this._effect) {
            global.stage.remove_effect(this._effect);
            this._effect = null;
            this._disableUnredirect(false);
        }
        if (this._effect)
            this._setSlots(drawn);
        this._prunePatterns();
        global.stage.queue_redraw();
    }

    // The drawn passes' shading tables as one texture, made anew when one of them changed.
    _setShading(drawn) {
        const shadings = drawn.map(pass => pass.shading);
        if (shadings.length === this._shadings.length && shadings.every((shading, i) => shading === this._shadings[i]))
            return;
        this._shadings = shadings;
        const rows = slots * shadingRowsPerSlot;
        const texels = new Uint8Array(rows * shadingRowSize);
        shadings.forEach((shading, slot) => texels.set(shading.toArray(), slot * shadingRowsPerSlot * shadingRowSize));
        this._effect.setShading(this._texture(texels, Cogl.PixelFormat.BGRA_8888, shadingRowSize / 4, rows, shadingRowSize));
    }

    _disableUnredirect(disable) {
        // GNOME 48 moved the call to the compositor.
        if (global.compositor?.disable_unredirect)
            disable ? global.compositor.disable_unredirect() : global.compositor.enable_unredirect();
        else if (disable)
            Meta.disable_unredirect_for_display(global.display);
        else
            Meta.enable_unredirect_for_display(global.display);
    }

    _setSlots(drawn) {
        const blocks = new Array(slots * 32).fill(0);
        const areas = new Array(slots * 4).fill(0);
        const shows = new Array(slots * 4).fill(0);
        const sizes = new Array(slots).fill(null);
        for (let slot = 0; slot < slots; slot++) {
            const pass = drawn[slot];
            const monitor = pass ? this._monitorNamed(pass.output) : null;
            this._effect.setPattern(slot, monitor ? pass.pattern.texture : this._noPattern);
            if (!monitor)
                continue;
            sizes[slot] = pass.size;
            new Float32Array(pass.uniforms.slice().buffer).forEach((value, i) => {
                blocks[slot * 32 + i] = value;
            });
            areas.splice(slot * 4, 4, monitor.x, monitor.y, monitor.width, monitor.height);
            shows.splice(slot * 4, 4, pass.opacity, this._pixelsPerStageUnit(monitor), ...pass.size);
        }
        this._setShading(drawn);
        this._effect.setUniforms({quillaneBlocks: blocks, quillaneAreas: areas, quillaneShows: shows});
        this._effect.setSurrounds(sizes);
    }
}
