// The declarations of the GNOME Shell extension's snippet over the stage. The program's work
// comes done ahead by the application, as its own fast path does it: each monitor's dot pattern
// as a texture of its own (layer 1 + the monitor's slot), one byte a device pixel, its bits as
// the software GPU's dot pattern has them; and the program's output over brightness steps and
// dot cases for the monitor's settings, as 16 rows of the shading texture (layer 9) from
// row 16 × slot, a row a case. A pixel costs its brightness and two look-ups. Each filtered
// monitor has a slot: its area on the stage, its constant block, and how it shows. With
// Stronger Privacy a pixel also looks up its block's surround (layer 10), which the surround
// pass (quillaneSurround, a pipeline of its own over the effect's picture, layer 0) draws
// first, each slot's blocks in rows of their own.
const int quillaneSlots = 8;
// Each slot's constant block, eight vec4 a slot, byte for byte the program's.
uniform vec4 quillaneBlocks[64];
// x, y, width and height on the stage, in its units; a width of 0 leaves the slot unused.
uniform vec4 quillaneAreas[8];
// Opacity (1 shows the filtered picture, 0 none of it), device pixels per unit of the stage,
// and the width and height of the monitor's pattern.
uniform vec4 quillaneShows[8];
// Where the effect's picture of the stage lies on the stage: x, y, width and height.
uniform vec4 quillaneTarget;
// Each slot's blocks in the surround texture: its first row, and its blocks across and down.
uniform vec4 quillaneSurrounds[8];
// The surround texture's width and height, in blocks (x and y).
uniform vec4 quillaneSurroundSize;

Uniforms quillaneUniforms(int slot) {
    int b = slot * 8;
    return Uniforms(quillaneBlocks[b], quillaneBlocks[b + 1], quillaneBlocks[b + 2], quillaneBlocks[b + 3],
                    quillaneBlocks[b + 4], quillaneBlocks[b + 5], quillaneBlocks[b + 6].x, quillaneBlocks[b + 6].y,
                    quillaneBlocks[b + 6].z, quillaneBlocks[b + 6].w, quillaneBlocks[b + 7].x,
                    quillaneBlocks[b + 7].y, quillaneBlocks[b + 7].z, quillaneBlocks[b + 7].w);
}

// Brightness steps of the shading table, and its rows: 16 a slot.
const float quillaneSteps = 4096.0;
const float quillaneShadingRows = 128.0;

// Whether device pixel `pixel` of the slot's monitor lies on a dark surround.
bool quillaneDark(int slot, vec2 pixel) {
    vec2 block = floor(pixel / surroundBlock);
    vec2 texel = vec2(block.x, quillaneSurrounds[slot].x + block.y);
    return texture2D(cogl_sampler10, (texel + 0.5) / quillaneSurroundSize.xy).r > 0.5;
}

// The program's colour for the pixel of the slot: the shading table's at the pixel's brightness
// (read from the table's other end on a dark surround) and the dot case of its pattern code.
// Classic mode reads the white-dot bit, equal brightness the level and free-dot bits, stronger
// privacy the case in bits 3 … 6.
vec4 quillaneShaded(vec4 color, float code, int slot, vec2 pixel) {
    Uniforms uniforms = quillaneUniforms(slot);
    float kase;
    if (uniforms.equalBrightness < 0.5) {
        kase = mod(floor(code / 4.0), 4.0);
    } else if (uniforms.strongerPrivacy > 0.5) {
        kase = floor(code / 8.0);
    } else {
        kase = mod(code, 4.0);
    }
    float step = clamp(floor(brightnessOf(color) * quillaneSteps + 0.5), 0.0, quillaneSteps);
    if (isStronger(uniforms) && quillaneDark(slot, pixel)) step = quillaneSteps - step;
    vec2 texel = vec2((step + 0.5) / (quillaneSteps + 1.0), (float(slot) * 16.0 + kase + 0.5) / quillaneShadingRows);
    return texture2D(cogl_sampler9, texel);
}

// The code of the slot's pattern at `texel`; GLSL 1.20 picks a sampler only by name.
float quillaneCode(int slot, vec2 texel) {
    vec4 code;
    if (slot == 0) {
        code = texture2D(cogl_sampler1, texel);
    } else if (slot == 1) {
        code = texture2D(cogl_sampler2, texel);
    } else if (slot == 2) {
        code = texture2D(cogl_sampler3, texel);
    } else if (slot == 3) {
        code = texture2D(cogl_sampler4, texel);
    } else if (slot == 4) {
        code = texture2D(cogl_sampler5, texel);
    } else if (slot == 5) {
        code = texture2D(cogl_sampler6, texel);
    } else if (slot == 6) {
        code = texture2D(cogl_sampler7, texel);
    } else {
        code = texture2D(cogl_sampler8, texel);
    }
    return floor(code.a * 255.0 + 0.5);
}

// The stage's colour `scene` at `texcoord` of the effect's picture, filtered where its monitor is.
vec4 quillaneFiltered(vec4 scene, vec2 texcoord) {
    vec2 stage = quillaneTarget.xy + texcoord * quillaneTarget.zw;
    for (int slot = 0; slot < quillaneSlots; slot++) {
        vec4 area = quillaneAreas[slot];
        if (area.z <= 0.0 || stage.x < area.x || stage.y < area.y || stage.x >= area.x + area.z ||
            stage.y >= area.y + area.w) {
            continue;
        }
        vec4 shows = quillaneShows[slot];
        vec2 pixel = floor((stage - area.xy) * shows.y);
        float code = quillaneCode(slot, (pixel + 0.5) / shows.zw);
        vec4 filtered = quillaneShaded(scene, code, slot, pixel);
        return vec4(mix(scene.rgb, filtered.rgb, shows.x), 1.0);
    }
    return scene;
}

// The stage's colour at device pixel `pixel` of the slot's monitor, as the filter samples it.
vec4 quillaneSceneAt(int slot, vec2 pixel) {
    vec2 stage = quillaneAreas[slot].xy + (pixel + 0.5) / quillaneShows[slot].y;
    return texture2D(cogl_sampler0, (stage - quillaneTarget.xy) / quillaneTarget.zw);
}

// The surround pass: the surround texture's texel at `texcoord`, 1 where its block's surround is
// dark, as the program's surroundMain draws it over the slot's monitor.
vec4 quillaneSurround(vec2 texcoord) {
    vec2 texel = floor(texcoord * quillaneSurroundSize.xy);
    for (int slot = 0; slot < quillaneSlots; slot++) {
        vec4 blocks = quillaneSurrounds[slot];
        if (texel.y < blocks.x || texel.y >= blocks.x + blocks.z || texel.x >= blocks.y) {
            continue;
        }
        vec2 size = quillaneShows[slot].zw;
        float blockY = texel.y - blocks.x;
        float lightTaps = 0.0;
        for (float y = blockY - surroundReach; y <= blockY + surroundReach; y += 1.0) {
            for (float x = texel.x - surroundReach; x <= texel.x + surroundReach; x += 1.0) {
                for (float tap = 0.0; tap < 4.0; tap += 1.0) {
                    float row = floor(tap / 2.0);
                    vec2 pixel = vec2(surroundTexel(x, tap - 2.0 * row, size.x), surroundTexel(y, row, size.y));
                    lightTaps += lightTap(quillaneSceneAt(slot, pixel));
                }
            }
        }
        float dark = isDarkSurround(lightTaps) ? 1.0 : 0.0;
        return vec4(dark, dark, dark, 1.0);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}
