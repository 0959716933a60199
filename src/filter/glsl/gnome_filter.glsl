// The GNOME Shell extension's snippet over one filtered monitor of the stage. The program's work
// comes done ahead by the application, as its own fast path does it: the monitor's dot pattern
// (layer 1, one byte a device pixel, its bits as the software GPU's dot pattern has them, laid
// over the monitor by the layer's coordinates) and the program's output over brightness steps and
// dot cases for the monitor's settings (layer 2, a row a case). A pixel costs three texture reads
// (the stage's, its pattern's, its table's) and its brightness; with Stronger Privacy a fourth,
// of its block's surround (layer 3, a texel a block, 1 on a dark one), which the surround pass
// (quillaneSurround, below) drew first from the same picture.

// The monitor's dot case and how it shows. The case is the pattern's code times the step, whole,
// modulo the cases, which are the table's rows (the table repeats down, so that reading it does
// the modulo): classic mode reads the white-dot bit, equal brightness the level and free-dot
// bits, stronger privacy the case in bits 3 … 6. The opacity: 1 shows the filtered picture, 0
// none of it.
uniform float quillaneCaseStep;
uniform float quillaneRowHeight;
uniform float quillaneOpacity;
// What maps the pattern's coordinates (0 … 1 over the monitor) onto its blocks in the surround,
// which reach past the monitor's edge: the monitor's share of them across and down. 0 where the
// picture reads no surround.
uniform float quillaneSurroundX;
uniform float quillaneSurroundY;

// Brightness steps of the shading table.
const float quillaneSteps = @ShadingRowPixels@.0 - 1.0;

// The stage's colour `scene` where the monitor shows it, filtered.
vec4 quillaneFiltered(vec4 scene) {
    float code = floor(texture2D(cogl_sampler1, cogl_tex_coord_in[1].st).a * 255.0 + 0.5);
    float step = floor(brightnessOf(scene) * quillaneSteps + 0.5);
    // A dark surround's pixels are read from the table's other end.
    vec2 surround = vec2(quillaneSurroundX, quillaneSurroundY);
    if (surround.x > 0.0 && texture2D(cogl_sampler3, cogl_tex_coord_in[1].st * surround).r > 0.5)
        step = quillaneSteps - step;
    vec2 texel = vec2((step + 0.5) / (quillaneSteps + 1.0), (floor(code * quillaneCaseStep) + 0.5) * quillaneRowHeight);
    vec4 filtered = texture2D(cogl_sampler2, texel);
    return vec4(mix(scene.rgb, filtered.rgb, quillaneOpacity), 1.0);
}

// The surround pass, a pipeline of its own that draws a monitor's surround into a texture of a
// texel a block: 1 where the block's surround is dark, as the program's surroundMain draws it.
// Its rectangle's coordinates run from 0 to 1 over the monitor's blocks, quillaneAcross ×
// quillaneDown; the monitor is quillaneWidth × quillaneHeight device pixels, which lie in the
// stage's picture (layer 0) from quillaneOrigin over quillaneExtent, in its coordinates.
uniform float quillaneOriginX;
uniform float quillaneOriginY;
uniform float quillaneExtentX;
uniform float quillaneExtentY;
uniform float quillaneWidth;
uniform float quillaneHeight;
uniform float quillaneAcross;
uniform float quillaneDown;

vec4 quillaneSurround(vec2 texcoord) {
    vec2 size = vec2(quillaneWidth, quillaneHeight);
    vec2 origin = vec2(quillaneOriginX, quillaneOriginY), extent = vec2(quillaneExtentX, quillaneExtentY);
    vec2 block = floor(texcoord * vec2(quillaneAcross, quillaneDown));
    float lightTaps = 0.0;
    for (float y = block.y - surroundReach; y <= block.y + surroundReach; y += 1.0) {
        for (float x = block.x - surroundReach; x <= block.x + surroundReach; x += 1.0) {
            for (float tap = 0.0; tap < 4.0; tap += 1.0) {
                float row = floor(tap / 2.0);
                vec2 pixel = vec2(surroundTexel(x, tap - 2.0 * row, size.x), surroundTexel(y, row, size.y));
                lightTaps += lightTap(texture2D(cogl_sampler0, origin + (pixel + 0.5) / size * extent));
            }
        }
    }
    float dark = isDarkSurround(lightTaps) ? 1.0 : 0.0;
    return vec4(dark, dark, dark, 1.0);
}
