// The GNOME Shell extension's snippet over one filtered monitor of the stage. The program's work
// comes done ahead by the application, as its own fast path does it: the monitor's dot pattern
// (layer 1, one byte a device pixel, its bits as the software GPU's dot pattern has them, laid
// over the monitor by the layer's coordinates) and the program's output over brightness steps and
// dot cases for the monitor's settings (layer 2, a row a case). A pixel costs three texture reads
// (the stage's, its pattern's, its table's) and its brightness.

// The monitor's dot case and how it shows. The case is the pattern's code times the step, whole,
// modulo the cases, which are the table's rows (the table repeats down, so that reading it does
// the modulo): classic mode reads the white-dot bit, equal brightness the level and free-dot
// bits, stronger privacy the case in bits 3 … 6. The opacity: 1 shows the filtered picture, 0
// none of it.
uniform float quillaneCaseStep;
uniform float quillaneRowHeight;
uniform float quillaneOpacity;

// Brightness steps of the shading table.
const float quillaneSteps = @ShadingRowPixels@.0 - 1.0;

// The stage's colour `scene` where the monitor shows it, filtered.
vec4 quillaneFiltered(vec4 scene) {
    float code = floor(texture2D(cogl_sampler1, cogl_tex_coord_in[1].st).a * 255.0 + 0.5);
    float step = floor(brightnessOf(scene) * quillaneSteps + 0.5);
    vec2 texel = vec2((step + 0.5) / (quillaneSteps + 1.0), (floor(code * quillaneCaseStep) + 0.5) * quillaneRowHeight);
    vec4 filtered = texture2D(cogl_sampler2, texel);
    return vec4(mix(scene.rgb, filtered.rgb, quillaneOpacity), 1.0);
}
