// The filter over GNOME Shell's stage: one effect on the whole stage that draws each filtered
// monitor through the program's work as the application did it ahead, its dot pattern and its
// shading table, with the monitor's constant block. It draws only what the passes hold, which
// each pass made from its own client's files.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Shell from 'gi://Shell';
import {sameBytes} from './memoryFile.js';
import {disableUnredirect, snippetHooks, textureOf} from './shell.js';

// The monitors the snippet draws at once (filter.glsl), and its shading rows a monitor.
export const slots = 8;
const shadingRowsPerSlot = 16;
// Dot patterns kept while no pass uses them, for the next switch-on.
const patternsKept = 2;

// The snippet's declarations: the filter program's shared part as GLSL 1.20, with the
// monitors' slots (filter.glsl). Read once: every effect of the class shares its pipeline.
let declarations = null;

// The stage is painted into the effect's texture and drawn through the program where a monitor
// is filtered; each slot's dot pattern is its layer, 1 + slot, and the slots' shading tables are
// one texture, the layer after theirs.
const FilterEffect = GObject.registerClass(class FilterEffect extends Shell.GLSLEffect {
    _init(noPattern) {
        super._init();
        this._layers = new Array(slots + 1).fill(noPattern);
        this._layersSet = new Array(slots + 1).fill(null);
        this._targetSize = null;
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

export class StageFilter {
    // `dir` holds filter.glsl; `monitors` names and places the monitors; `shadingRowPixels`
    // is the interface's; `patterns` are those of a filter before (its `patterns`), made anew.
    constructor(dir, monitors, shadingRowPixels, patterns = []) {
        declarations ??= new TextDecoder().decode(GLib.file_get_contents(GLib.build_filenamev([dir, 'filter.glsl']))[1]);
        this._monitors = monitors;
        this._rowBytes = shadingRowPixels * 4;
        this._noPattern = textureOf(new Uint8Array(1), Cogl.PixelFormat.A_8, 1, 1, 1);
        // The textures made of the dot patterns that passes sent, each with the bytes it was
        // made from; the most recently used last.
        this._patterns = patterns;
        for (const pattern of patterns)
            pattern.texture = textureOf(pattern.bytes, Cogl.PixelFormat.A_8, pattern.width, pattern.height, pattern.width);
        this._shadings = [];
        // One effect for the extension's life, on the stage while a pass is drawn: what Clutter
        // makes for it goes with it from the stage, and nothing is left for JavaScript's
        // collector.
        this._effect = new FilterEffect(this._noPattern);
        this._onStage = false;
    }

    // The dot patterns kept, each with its bytes; their textures go with the filter.
    get patterns() {
        return this._patterns;
    }

    // The texture of a dot pattern of `width` × `height` pixels with these bytes (a Uint8Array):
    // one made before of the same bytes, or a new one.
    patternOf(bytes, width, height) {
        let pattern = this._patterns.find(p => p.width === width && p.height === height && sameBytes(p.bytes, bytes));
        if (pattern)
            this._patterns.splice(this._patterns.indexOf(pattern), 1);
        else
            pattern = {bytes, width, height, texture: textureOf(bytes, Cogl.PixelFormat.A_8, width, height, width)};
        this._patterns.push(pattern);
        return pattern;
    }

    // Draws each of the passes over its monitor; the effect is on the stage while one is drawn.
    // Fullscreen windows are then composited too, rather than handed straight to the monitor
    // past the effect.
    draw(passes, allPasses) {
        if (passes.length > 0 && !this._onStage) {
            global.stage.add_effect_with_name('quillane', this._effect);
            disableUnredirect(true);
            this._onStage = true;
        } else if (passes.length === 0 && this._onStage) {
            this._takeDown();
        }
        if (this._onStage)
            this._setSlots(passes);
        this._prunePatterns(allPasses);
        global.stage.queue_redraw();
    }

    destroy() {
        if (this._onStage)
            this._takeDown();
        this._effect = null;
        for (const pattern of this._patterns)
            pattern.texture = null;
        this._patterns = [];
        this._noPattern = null;
    }

    _takeDown() {
        global.stage.remove_effect(this._effect);
        this._onStage = false;
        disableUnredirect(false);
    }

    // Patterns no pass uses go, beyond the few kept.
    _prunePatterns(passes) {
        const used = new Set([...passes].map(pass => pass.pattern));
        const unused = this._patterns.filter(p => !used.has(p));
        const dropped = new Set(unused.slice(0, Math.max(0, unused.length - patternsKept)));
        this._patterns = this._patterns.filter(p => !dropped.has(p));
    }

    _setSlots(passes) {
        const blocks = new Array(slots * 32).fill(0);
        const areas = new Array(slots * 4).fill(0);
        const shows = new Array(slots * 4).fill(0);
        for (let slot = 0; slot < slots; slot++) {
            const pass = passes[slot];
            const monitor = pass ? this._monitors.named(pass.output) : null;
            this._effect.setPattern(slot, monitor ? pass.pattern.texture : this._noPattern);
            if (!monitor)
                continue;
            new Float32Array(pass.uniforms.slice().buffer).forEach((value, i) => {
                blocks[slot * 32 + i] = value;
            });
            areas.splice(slot * 4, 4, monitor.x, monitor.y, monitor.width, monitor.height);
            shows.splice(slot * 4, 4, pass.opacity, this._monitors.pixelsPerStageUnit(monitor), ...pass.size);
        }
        this._setShading(passes);
        const effect = this._effect;
        effect.set_uniform_float(effect.get_uniform_location('quillaneBlocks'), 4, blocks);
        effect.set_uniform_float(effect.get_uniform_location('quillaneAreas'), 4, areas);
        effect.set_uniform_float(effect.get_uniform_location('quillaneShows'), 4, shows);
    }

    // The drawn passes' shading tables as one texture, made anew when the bytes of one of them
    // changed.
    _setShading(passes) {
        const shadings = passes.map(pass => pass.shading);
        if (shadings.length === this._shadings.length && shadings.every((shading, i) => sameBytes(shading, this._shadings[i])))
            return;
        this._shadings = shadings;
        const rows = slots * shadingRowsPerSlot;
        const texels = new Uint8Array(rows * this._rowBytes);
        shadings.forEach((shading, slot) => texels.set(shading, slot * shadingRowsPerSlot * this._rowBytes));
        this._effect.setShading(textureOf(texels, Cogl.PixelFormat.BGRA_8888, this._rowBytes / 4, rows, this._rowBytes));
    }
}
