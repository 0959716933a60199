// Quillane's GNOME Shell extension: the filter program as GNOME Shell's last pass over the
// stage, each monitor drawn with the constant block and the dot pattern that the Quillane
// application gives it over the session bus; and the application's hot key. It holds nothing the
// application did not give it, and when the application leaves the bus, however it ends, its
// filters and its hot key go with it.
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
import cairo from 'gi://cairo';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// Where the application finds the extension: on GNOME Shell's own bus name.
const busPath = '/org/gnome/Shell/Extensions/Quillane';
// What the application and the extension must agree on; raised with any change of the calls.
const interfaceVersion = 1;
const busInterface = `
<node>
  <interface name="local.quillane.Filter">
    <method name="Version"><arg type="u" direction="out"/></method>
    <method name="Outputs"><arg type="aa{sv}" direction="out"/></method>
    <method name="Filter">
      <arg name="output" type="s" direction="in"/>
      <arg name="uniforms" type="ay" direction="in"/>
      <arg name="pattern" type="ay" direction="in"/>
      <arg name="opacity" type="d" direction="in"/>
      <arg name="countOnly" type="b" direction="in"/>
    </method>
    <method name="Update">
      <arg name="output" type="s" direction="in"/>
      <arg name="uniforms" type="ay" direction="in"/>
    </method>
    <method name="Stop"><arg name="output" type="s" direction="in"/></method>
    <method name="FramesDrawn">
      <arg name="output" type="s" direction="in"/>
      <arg type="x" direction="out"/>
    </method>
    <method name="GrabHotKey"><arg type="b" direction="out"/></method>
    <method name="ReleaseHotKey"/>
    <signal name="Stopped"><arg name="output" type="s"/><arg name="reason" type="s"/></signal>
    <signal name="OutputsChanged"/>
    <signal name="HotKeyPressed"/>
  </interface>
</node>`;
const errorPrefix = 'local.quillane.Filter.Error.';

// The program's constant block, in bytes, and the monitors the effect draws at once.
const uniformsSize = 128;
const slots = 8;
const hotKeySetting = 'toggle-filter';

// The snippet's declarations: the filter program's shading parts as GLSL 1.20, with the
// monitors' slots (gnome_filter.glsl). Read once: every effect of the class shares its pipeline.
let declarations = null;

// The filter over the stage. The stage is painted into the effect's texture and drawn through
// the program, where a monitor is filtered.
const FilterEffect = GObject.registerClass(class FilterEffect extends Shell.GLSLEffect {
    _init(pattern) {
        super._init();
        this._pattern = pattern;
        this._patternSet = null;
        this._targetSize = null;
    }

    vfunc_build_pipeline() {
        this.add_glsl_snippet(Shell.SnippetHook.FRAGMENT, declarations,
            'cogl_color_out = quillaneFiltered(cogl_color_out, cogl_tex_coord_in[0].st);', false);
    }

    setPattern(pattern) {
        this._pattern = pattern;
        this.queue_repaint();
    }

    // The stage is painted once a monitor: its picture must be painted anew for each, or a
    // monitor painted after the first gets the first one's picture.
    vfunc_paint(node, paintContext, flags) {
        super.vfunc_paint(node, paintContext, flags | Clutter.EffectPaintFlags.ACTOR_DIRTY);
    }

    vfunc_paint_target(node, paintContext) {
        const pipeline = this.get_pipeline();
        if (this._patternSet !== this._pattern.texture) {
            pipeline.set_layer_texture(1, this._pattern.texture);
            pipeline.set_layer_combine(1, 'RGBA = REPLACE(PREVIOUS)');
            pipeline.set_layer_filters(1, Cogl.PipelineFilter.NEAREST, Cogl.PipelineFilter.NEAREST);
            this._patternSet = this._pattern.texture;
            this.set_uniform_float(this.get_uniform_location('quillanePatternSize'), 2,
                [this._pattern.width, this._pattern.height]);
        }
        this._placeTarget();
        super.vfunc_paint_target(node, paintContext);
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
        this.set_uniform_float(this.get_uniform_location('quillaneTarget'), 4, [x, y, width + 3, height + 3]);
    }
});

// One monitor's filter, as the application asked for it.
class Pass {
    constructor(owner, uniforms, pattern, opacity, countOnly) {
        this.owner = owner;
        this.uniforms = uniforms;
        this.pattern = pattern;
        this.opacity = opacity;
        this.countOnly = countOnly;
        this.framesDrawn = 0;
    }
}

export default class QuillaneExtension extends Extension {
    enable() {
        declarations ??= new TextDecoder().decode(
            GLib.file_get_contents(GLib.build_filenamev([this.path, 'filter.glsl']))[1]);
        this._passes = new Map();
        this._owners = new Map();
        this._hotKeyOwner = null;
        this._pattern = {texture: null, width: 1, height: 1, image: new Clutter.Image()};
        this._effect = null;
        this._bus = Gio.DBusExportedObject.wrapJSObject(busInterface, this);
        this._bus.export(Gio.DBus.session, busPath);
        this._monitorsChanged = Main.layoutManager.connect('monitors-changed', () => this._outputsChanged());
        this._painted = global.stage.connect('after-paint', (stage, view) => this._countFrame(view));
    }

    disable() {
        Main.layoutManager.disconnect(this._monitorsChanged);
        global.stage.disconnect(this._painted);
        for (const output of [...this._passes.keys()])
            this._stop(output);
        this._releaseHotKey();
        for (const watch of this._owners.values())
            Gio.bus_unwatch_name(watch);
        this._bus.unexport();
        this._bus = null;
        this._passes = null;
        this._owners = null;
        this._pattern = null;
    }

    // The bus calls.

    Version() {
        return interfaceVersion;
    }

    // Each monitor in GNOME's order: its name, where it lies in logical pixels (device pixels
    // over its scale, however GNOME lays the stage out), its scale and its refresh rate in
    // millihertz (which GNOME doesn't tell extensions: taken as 60 Hz).
    Outputs() {
        return Main.layoutManager.monitors.map(monitor => {
            const scale = global.display.get_monitor_scale(monitor.index);
            const pointsPerUnit = this._pixelsPerStageUnit(monitor) / scale;
            const logical = value => GLib.Variant.new_int32(Math.round(value * pointsPerUnit));
            return {
                name: GLib.Variant.new_string(this._nameOf(monitor.index)),
                x: logical(monitor.x),
                y: logical(monitor.y),
                width: logical(monitor.width),
                height: logical(monitor.height),
                scale: GLib.Variant.new_double(scale),
                refreshRate: GLib.Variant.new_int32(60000),
            };
        });
    }

    FilterAsync([output, uniforms, pattern, opacity, countOnly], invocation) {
        const monitor = this._monitorNamed(output);
        if (!this._acceptable(monitor, output, uniforms, invocation))
            return;
        const [width, height] = this._pixelSizeOf(monitor);
        if (!countOnly && pattern.length !== width * height) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs',
                `The dot pattern has ${pattern.length} bytes instead of ${width} × ${height}.`);
            return;
        }
        if (!this._passes.has(output) && !countOnly && this._drawnCount() >= slots) {
            invocation.return_dbus_error(`${errorPrefix}TooManyOutputs`,
                `Quillane's extension filters at most ${slots} monitors at once.`);
            return;
        }
        const owner = invocation.get_sender();
        this._watch(owner);
        this._passes.set(output, new Pass(owner, uniforms, countOnly ? null : pattern,
            Math.min(Math.max(opacity, 0), 1), countOnly));
        this._redraw();
        invocation.return_value(null);
    }

    UpdateAsync([output, uniforms], invocation) {
        if (!this._acceptable(this._monitorNamed(output), output, uniforms, invocation))
            return;
        const pass = this._passes.get(output);
        if (!pass) {
            invocation.return_dbus_error(`${errorPrefix}NotFiltered`, `The display "${output}" is not filtered.`);
            return;
        }
        pass.uniforms = uniforms;
        this._setUniforms();
        this._effect?.queue_repaint();
        invocation.return_value(null);
    }

    Stop(output) {
        this._stop(output);
    }

    FramesDrawnAsync([output], invocation) {
        const pass = this._passes.get(output);
        if (!pass) {
            invocation.return_dbus_error(`${errorPrefix}NotFiltered`, `The display "${output}" is not filtered.`);
            return;
        }
        invocation.return_value(new GLib.Variant('(x)', [pass.framesDrawn]));
    }

    // The hot key of the settings schema, pressed while its caller is on the bus.
    GrabHotKeyAsync(parameters, invocation) {
        const owner = invocation.get_sender();
        this._releaseHotKey();
        const action = Main.wm.addKeybinding(hotKeySetting, this.getSettings(), Meta.KeyBindingFlags.NONE,
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP,
            () => this._bus?.emit_signal('HotKeyPressed', null));
        const grabbed = action !== Meta.KeyBindingAction.NONE;
        if (grabbed) {
            this._hotKeyOwner = owner;
            this._watch(owner);
        }
        invocation.return_value(new GLib.Variant('(b)', [grabbed]));
    }

    ReleaseHotKey() {
        this._releaseHotKey();
    }

    // The rest.

    _nameOf(index) {
        return `Monitor-${index}`;
    }

    _monitorNamed(output) {
        return Main.layoutManager.monitors.find(monitor => this._nameOf(monitor.index) === output) ?? null;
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
    _draws(view, monitor) {
        const layout = new cairo.RectangleInt({x: 0, y: 0, width: 0, height: 0});
        view.get_layout(layout);
        return layout.x === monitor.x && layout.y === monitor.y;
    }

    // Whether the call may go on; if not, its error reply is sent.
    _acceptable(monitor, output, uniforms, invocation) {
        if (!monitor) {
            invocation.return_dbus_error(`${errorPrefix}NoSuchOutput`, `GNOME has no display named "${output}".`);
            return false;
        }
        if (uniforms.length !== uniformsSize) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs',
                `The filter's constant block has ${uniforms.length} bytes instead of ${uniformsSize}.`);
            return false;
        }
        return true;
    }

    _drawnCount() {
        return [...this._passes.values()].filter(pass => !pass.countOnly).length;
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
        for (const [output, pass] of [...this._passes]) {
            if (pass.owner === owner)
                this._stop(output);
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

    _stop(output) {
        if (!this._passes.delete(output))
            return;
        this._redraw();
    }

    // Monitors added, removed, moved or rescaled: the passes were made for what was, and end.
    _outputsChanged() {
        for (const output of [...this._passes.keys()]) {
            this._stop(output);
            this._bus.emit_signal('Stopped', new GLib.Variant('(ss)', [output, 'The displays changed.']));
        }
        this._bus.emit_signal('OutputsChanged', null);
    }

    // A view of the stage was painted: a frame of its monitor.
    _countFrame(view) {
        if (!view || this._passes.size === 0)
            return;
        const monitor = Main.layoutManager.monitors.find(m => this._draws(view, m));
        const pass = monitor ? this._passes.get(this._nameOf(monitor.index)) : undefined;
        if (pass)
            pass.framesDrawn++;
    }

    // The effect is on the stage while a monitor is drawn through it. Fullscreen windows are
    // then composited too, rather than handed straight to the monitor past the effect.
    _redraw() {
        const drawing = this._drawnCount() > 0;
        if (drawing && !this._effect) {
            this._placePatterns();
            this._effect = new FilterEffect(this._pattern);
            this._setUniforms();
            global.stage.add_effect_with_name('quillane', this._effect);
            this._disableUnredirect(true);
        } else if (drawing) {
            this._placePatterns();
            this._effect.setPattern(this._pattern);
            this._setUniforms();
        } else if (this._effect) {
            global.stage.remove_effect(this._effect);
            this._effect = null;
            this._disableUnredirect(false);
        }
        global.stage.queue_redraw();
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

    // The drawn monitors' patterns side by side in one texture, in slot order.
    _placePatterns() {
        const drawn = this._drawnSlots();
        const sizes = drawn.map(([, , monitor]) => this._pixelSizeOf(monitor));
        const width = Math.max(1, sizes.reduce((sum, [w]) => sum + w, 0));
        const height = Math.max(1, ...sizes.map(([, h]) => h));
        const atlas = new Uint8Array(width * height);
        let x = 0;
        drawn.forEach(([, pass], i) => {
            const [w, h] = sizes[i];
            for (let row = 0; row < h; row++)
                atlas.set(pass.pattern.subarray(row * w, (row + 1) * w), row * width + x);
            pass.patternX = x;
            x += w;
        });
        const image = new Clutter.Image();
        image.set_data(atlas, Cogl.PixelFormat.A_8, width, height, width);
        this._pattern = {texture: image.get_texture(), width, height, image};
    }

    // Each drawn monitor's output name, pass and monitor, in slot order.
    _drawnSlots() {
        const slotsNow = [];
        for (const [output, pass] of this._passes) {
            const monitor = this._monitorNamed(output);
            if (!pass.countOnly && monitor)
                slotsNow.push([output, pass, monitor]);
        }
        return slotsNow.slice(0, slots);
    }

    _setUniforms() {
        if (!this._effect)
            return;
        const blocks = new Array(slots * 32).fill(0);
        const areas = new Array(slots * 4).fill(0);
        const shows = new Array(slots * 4).fill(0);
        this._drawnSlots().forEach(([, pass, monitor], slot) => {
            const floats = new Float32Array(pass.uniforms.buffer.slice(pass.uniforms.byteOffset,
                pass.uniforms.byteOffset + uniformsSize));
            floats.forEach((value, i) => {
                blocks[slot * 32 + i] = value;
            });
            areas.splice(slot * 4, 4, monitor.x, monitor.y, monitor.width, monitor.height);
            shows.splice(slot * 4, 4, pass.opacity, this._pixelsPerStageUnit(monitor),
                pass.patternX ?? 0, 0);
        });
        const effect = this._effect;
        effect.set_uniform_float(effect.get_uniform_location('quillaneBlocks'), 4, blocks);
        effect.set_uniform_float(effect.get_uniform_location('quillaneAreas'), 4, areas);
        effect.set_uniform_float(effect.get_uniform_location('quillaneShows'), 4, shows);
    }
}
