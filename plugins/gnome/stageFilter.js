// The filter over GNOME Shell's stage: one effect on the whole stage that draws each filtered
// monitor through the program's work as the application did it ahead (its dot pattern and its
// shading table, filter.glsl) and every other monitor as the stage showed it. It draws only what
// the passes hold, which each pass made from its own client's files.
//
// What a frame costs beyond the shell's own: the stage is painted into the effect's picture, and
// each monitor is drawn from it once, by a pipeline of its own: a filtered one with three
// texture reads a pixel (the picture's, the pattern's, the table's), the others with one. When
// only the filter changed, the picture of the stage is drawn again as it is.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {sameBytes} from './memoryFile.js';
import {coglContext, disableUnredirect, textureOf} from './shell.js';

// The monitors drawn through the program at once, at most.
export const slots = 8;
// Dot patterns, and pipelines with their shading tables, kept while no pass uses them, for the
// next switch-on: switching on again with the same settings makes nothing new.
const patternsKept = 2;
const pipelinesKept = 4;
const nearest = Cogl.PipelineFilter.NEAREST;

// The snippet's declarations: the filter program's shared part as GLSL 1.20 and the monitor's
// pass (filter.glsl). Read once.
let declarations = null;

/**
 * @param {Uint8Array} uniforms - a pass's constant block
 * @param {object} numbers - the interface's: where the mode's floats are
 * @returns {number[]} how the snippet picks the dot case from a pattern code: its step, and the
 *   height of the shading table's row (one over its cases)
 */
function caseOf(uniforms, numbers) {
    const floats = new Float32Array(uniforms.slice().buffer);
    if (floats[numbers.equalBrightnessIndex] < 0.5)
        return [1 / 4, 1 / 4];
    return floats[numbers.strongerPrivacyIndex] > 0.5 ? [1 / 8, 1 / 16] : [1, 1 / 4];
}

// The stage is painted into the effect's picture (Shell's GLSL effect, which holds it in its
// pipeline); its paint_target draws each monitor's area of it with the monitor's pipeline.
const FilterEffect = GObject.registerClass(
class FilterEffect extends Shell.GLSLEffect {
    _init() {
        super._init();
        // Each pixel is written, opaque, as over black, without reading what was there; each
        // layer is read at a texel's centre, none wraps.
        this._copy = Cogl.Pipeline.new(coglContext());
        this._copy.set_blend('RGBA = ADD(SRC_COLOR, 0)');
        this._copy.set_layer_combine(0, 'RGB = REPLACE(TEXTURE) A = REPLACE(PRIMARY)');
        this._copy.set_layer_filters(0, nearest, nearest);
        this._copy.set_layer_wrap_mode(0, Cogl.PipelineWrapMode.CLAMP_TO_EDGE);
        this._filtering = this._copy.copy();
        this._filtering.add_snippet(Cogl.Snippet.new(Cogl.SnippetHook.FRAGMENT, declarations,
            'cogl_color_out = quillaneFiltered(cogl_color_out);'));
        for (const layer of [1, 2]) {
            this._filtering.set_layer_combine(layer, 'RGBA = REPLACE(PREVIOUS)');
            this._filtering.set_layer_filters(layer, nearest, nearest);
        }
        this._filtering.set_layer_wrap_mode(1, Cogl.PipelineWrapMode.CLAMP_TO_EDGE);
        this._filtering.set_layer_wrap_mode_s(2, Cogl.PipelineWrapMode.CLAMP_TO_EDGE);
        this._filtering.set_layer_wrap_mode_t(2, Cogl.PipelineWrapMode.REPEAT);
        this._locations = ['quillaneCaseStep', 'quillaneRowHeight', 'quillaneOpacity'].map(name =>
            this._filtering.get_uniform_location(name));
        this._areas = [];
        this._painted = null;
    }

    // A pipeline that draws a monitor through the pass of this pattern and shading table, with
    // its case step, row height and opacity. One float a uniform: GNOME 43's Cogl takes no arrays
    // from JavaScript.
    filtering(pattern, shading, values) {
        const pipeline = this._filtering.copy();
        pipeline.set_layer_texture(1, pattern);
        pipeline.set_layer_texture(2, shading);
        this._locations.forEach((location, i) => pipeline.set_uniform_1f(location, values[i]));
        return pipeline;
    }

    // What the monitors show from the next frame on: each area of the stage ({x, y, width,
    // height}, in its units) with its pipeline, or none to show the stage as it is.
    show(areas) {
        this._areas = areas;
        this.queue_repaint();
    }

    // The effect's own pipeline stays as Shell makes it: it holds the picture of the stage.
    vfunc_build_pipeline() {}

    // The stage's picture is painted anew for each view of it, or a monitor painted after another
    // gets the other's picture; for the same view, only when the stage changed.
    vfunc_paint(node, paintContext, flags) {
        const framebuffer = paintContext.get_framebuffer();
        if (framebuffer !== this._painted)
            flags |= Clutter.EffectPaintFlags.ACTOR_DIRTY;
        this._painted = framebuffer;
        super.vfunc_paint(node, paintContext, flags);
    }

    // Clutter makes the effect's picture larger than the stage, by a rule of its own (its paint
    // box enlarged for effects): its left edge 3 units left of where the stage's right one is
    // rounded up from 0.75 past it, its width the stage's and 3 more. The node counts its pixels.
    vfunc_paint_target(node) {
        // GNOME 43's get_texture() gives JavaScript none.
        const texture = this.get_pipeline().get_layer_texture(0);
        const width = Math.round(global.stage.width), height = Math.round(global.stage.height);
        const left = Math.ceil(global.stage.width + 0.75) - width - 3;
        const top = Math.ceil(global.stage.height + 0.75) - height - 3;
        const [textureWidth, textureHeight] = [texture.get_width(), texture.get_height()];
        const perUnit = textureWidth / (width + 3);
        for (const area of this._areas) {
            const pipeline = area.pipeline ?? this._copy;
            pipeline.set_layer_texture(0, texture);
            const x1 = (area.x - left) * perUnit, y1 = (area.y - top) * perUnit;
            const x2 = x1 + area.width * perUnit, y2 = y1 + area.height * perUnit;
            const drawn = Clutter.PipelineNode.new(pipeline);
            node.add_child(drawn);
            // The coordinates are the picture's; the pattern's layer, and the table's, lie over the
            // rectangle from 0 to 1, as Cogl gives the layers after the first.
            drawn.add_texture_rectangle(new Clutter.ActorBox({x1, y1, x2, y2}),
                x1 / textureWidth, y1 / textureHeight, x2 / textureWidth, y2 / textureHeight);
        }
    }
});

export class StageFilter {
    // `dir` holds filter.glsl; `monitors` names and places the monitors; `numbers` are the
    // interface's; `patterns` are those of a filter before (its `patterns`), made anew.
    constructor(dir, monitors, numbers, patterns = []) {
        declarations ??= new TextDecoder().decode(GLib.file_get_contents(GLib.build_filenamev([dir, 'filter.glsl']))[1]);
        this._monitors = monitors;
        this._numbers = numbers;
        this._patterns = patterns;
        for (const pattern of patterns)
            pattern.texture = textureOf(pattern.bytes, Cogl.PixelFormat.A_8, pattern.width, pattern.height, pattern.width);
        // The pipelines made, each with what it was made of; the most recently used last.
        this._made = [];
        // One effect for the extension's life, on the stage while a pass is drawn: what Clutter
        // makes for it goes with it from the stage, and nothing is left for JavaScript's
        // collector.
        this._effect = new FilterEffect();
        this._onStage = false;
    }

    // The dot patterns kept, each with its bytes; their textures go with the filter.
    get patterns() {
        return this._patterns;
    }

    // The bytes of the dot patterns that textures were made of.
    get knownPatterns() {
        return this._patterns.map(pattern => pattern.bytes);
    }

    // The texture of a dot pattern of `width` × `height` pixels with these bytes (a Uint8Array):
    // one made before of the same bytes (or of these very ones), or a new one.
    patternOf(bytes, width, height) {
        let pattern = this._patterns.find(p => p.width === width && p.height === height &&
            (p.bytes === bytes || sameBytes(p.bytes, bytes)));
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
        const pipelines = new Map(passes.map(pass => [pass, this._pipelineOf(pass)]));
        this._pruneMade(new Set(pipelines.values()));
        if (this._onStage)
            this._effect.show(this._areas(pipelines));
        this._prunePatterns(allPasses);
        global.stage.queue_redraw();
    }

    destroy() {
        if (this._onStage)
            this._takeDown();
        this._effect = null;
        this._made = [];
        for (const pattern of this._patterns)
            pattern.texture = null;
        this._patterns = [];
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

    // The pipeline that draws the pass: one made before of the same pattern, table, mode and
    // opacity, or a new one.
    _pipelineOf(pass) {
        const rowBytes = this._numbers.shadingRowPixels * 4;
        const values = [...caseOf(pass.uniforms, this._numbers), pass.opacity];
        let made = this._made.find(m => m.pattern === pass.pattern && m.values.every((value, i) => value === values[i]) &&
            (m.shading === pass.shading || sameBytes(m.shading, pass.shading)));
        if (made) {
            this._made.splice(this._made.indexOf(made), 1);
        } else {
            const rows = pass.shading.length / rowBytes;
            const shading = textureOf(pass.shading, Cogl.PixelFormat.BGRA_8888, rowBytes / 4, rows, rowBytes);
            const pipeline = this._effect.filtering(pass.pattern.texture, shading, values);
            made = {pattern: pass.pattern, shading: pass.shading, values, pipeline};
        }
        this._made.push(made);
        return made;
    }

    // Pipelines no pass uses go, beyond the few kept.
    _pruneMade(used) {
        const unused = this._made.filter(m => !used.has(m));
        const dropped = new Set(unused.slice(0, Math.max(0, unused.length - pipelinesKept)));
        this._made = this._made.filter(m => !dropped.has(m));
    }

    // Every monitor's area of the stage, with its pass's pipeline where one is drawn.
    _areas(pipelines) {
        return Main.layoutManager.monitors.map(monitor => {
            const pass = [...pipelines.keys()].find(p => p.output === this._monitors.nameOf(monitor));
            const {x, y, width, height} = monitor;
            return {x, y, width, height, pipeline: pass ? pipelines.get(pass).pipeline : null};
        });
    }
}
