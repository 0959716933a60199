// The filter: turns a picture into coloured dots that only a wearer of coloured glasses reads.
// This text is compiled at run time by the GPU and, on machines without one, compiled ahead of
// time as C++; write it in the part of the language that both accept. Its shared part is also
// the body of the GLSL form that compositors run (cmake/glsl_program.cmake): there, keep to
// what GLSL 1.40 accepts with the definitions of src/filter/glsl/prelude.glsl. Its shading
// parts (between "// BEGIN SHADING" and "// END SHADING") also run where GLSL 1.20 is all there
// is (GNOME Shell 43's): there, keep to floats and bools, and GLSL 1.20's functions.
#include <metal_stdlib>
using namespace metal;

// BEGIN SHARED
// BEGIN SHADING
struct Uniforms {
    float4 textColor;        // classic: colour of the text
    float4 dotColor;         // classic: colour of the non-white dots
    float4 weights;          // equal brightness: brightness of red, green, blue at full strength
    float4 passMask;         // equal brightness: 1 in the channel the lenses pass
    float4 solverMask;       // equal brightness: 1 in the channel that holds the brightness level
    float4 freeMask;         // equal brightness: 1 in the channel with its own dot pattern
    float pointSize;         // target pixels per point, at least 1
    float invert;            // above 0.5: dark pages
    float whiteShare;        // classic: share of white dots
    float equalBrightness;   // below 0.5: classic mode
    float textLevel;         // encoded grey of the text through the lenses
    float lensLeak;          // share of the solver channel's light that leaks through the lenses
    float strongerPrivacy;   // above 0.5 (equal brightness): a dimmer picture through the lenses, noise around it
    float pad1;
};
// END SHADING

// One triangle that covers the whole target. Its corners for vertices 0, 1 and 2: (0, 0), (2, 0),
// (0, 2);
inline float2 cornerOf(uint vertexID) {
    return float2(float((vertexID << 1u) & 2u), float(vertexID & 2u));
}

// in clip space (-1, -1), (3, -1), (-1, 3);
inline float4 clipPositionOf(float2 corner) {
    return float4(2.0f * corner.x - 1.0f, 2.0f * corner.y - 1.0f, 0.0f, 1.0f);
}

// and the source coordinates (0, 1), (2, 1), (0, -1): the source shows upright over the target.
inline float2 sourceCoordinateOf(float2 corner) {
    return float2(corner.x, 1.0f - corner.y);
}

// Integer hash of a dot's cell; the same cell always gives the same value, so the pattern
// stands still from frame to frame.
inline uint dotHash(uint2 cell, uint seed) {
    uint h = (cell.x * 0x9E3779B1u) ^ (cell.y * 0x85EBCA77u) ^ (seed * 0xC2B2AE3Du);
    h = h ^ (h >> 15u);
    h = h * 0x2C1B3C6Du;
    h = h ^ (h >> 12u);
    h = h * 0x297A2D39u;
    h = h ^ (h >> 15u);
    return h;
}

inline float dotRandom(uint2 cell, uint seed) {
    return float(dotHash(cell, seed)) / 4294967295.0f;
}

// Dots in mixed sizes: some 2x2 and 4x4 groups share one value. Fine dots alone blur away in
// the eye's colour vision and leave the letters standing; clumps do not.
inline float grain(uint2 cell, uint seed) {
    const float coarse = 0.45f;
    if (dotRandom(cell >> 2u, seed + 11u) < coarse * coarse) {
        return dotRandom(cell >> 2u, seed + 12u);
    }
    if (dotRandom(cell >> 1u, seed + 21u) < coarse) {
        return dotRandom(cell >> 1u, seed + 22u);
    }
    return dotRandom(cell, seed + 31u);
}

// BEGIN SHADING
inline float toLight(float v) {
    return v <= 0.04045f ? v / 12.92f : pow((v + 0.055f) / 1.055f, 2.4f);
}

inline float toEncoded(float v) {
    return v < 0.0031308f ? 12.92f * v : 1.055f * pow(v, 1.0f / 2.4f) - 0.055f;
}

inline float3 rgbOf(float4 v) {
    return float3(v.x, v.y, v.z);
}

// Stronger Privacy: the equal-brightness picture, dimmer, with noise over text and page alike.
inline bool isStronger(Uniforms uniforms) {
    return uniforms.equalBrightness > 0.5f && uniforms.strongerPrivacy > 0.5f;
}
// END SHADING

// The cell of a target pixel for dots `size` pixels wide.
inline uint2 cellAt(float4 position, float size) {
    return uint2(uint(position.x / size), uint(position.y / size));
}

// BEGIN SHADING
inline float brightnessOf(float4 color) {
    return 0.2126f * color.x + 0.7152f * color.y + 0.0722f * color.z;
}

// Brightness turned into 0 (text) … 1 (page): inverted for dark pages, and with contrast so that
// off-white pages and dark-grey text end up cleanly as one or the other.
inline float pageLevel(float brightness, Uniforms uniforms) {
    if (uniforms.invert > 0.5f) {
        brightness = 1.0f - brightness;
    }
    return smoothstep(0.08f, 0.92f, brightness);
}

// The same under Stronger Privacy, which takes the way the text runs from the pixel's surround
// (below) rather than from the invert setting: dark surfaces are read as light ones, so that the
// lenses show dark text on a bright page everywhere.
inline float strongerLevel(float brightness, bool darkSurround) {
    return smoothstep(0.08f, 0.92f, darkSurround ? 1.0f - brightness : brightness);
}

// The surround: whether a pixel lies on a dark surface. The source is cut into blocks; each
// block's surround is the blocks around it, out to `surroundReach` blocks on every side, and it
// is dark when fewer than half of their taps (four texels of each block) are light. So a
// window, not a letter, decides, and each window of a screen that mixes dark and light ones is
// read its own way; where two meet, each block goes with the one that fills most of its
// surround. Only counts are kept, so that every GPU comes to the same surround.
constant float surroundBlock = 16.0f;
constant float surroundReach = 3.0f;

// Along one side, the texel that tap `tap` (0 or 1) of the block `block` reads, on a source
// `size` texels long: the taps lie 8 texels apart, the edge's texel standing in past the edge.
inline float surroundTexel(float block, float tap, float size) {
    return clamp(block * surroundBlock + 4.0f + 8.0f * tap, 0.0f, size - 1.0f);
}

// 1 for a light tap, of at least half of white's brightness, 0 for a dark one; from the texel's
// 8-bit levels in whole numbers.
inline float lightTap(float4 texel) {
    float level = 54.0f * floor(texel.x * 255.0f + 0.5f) + 183.0f * floor(texel.y * 255.0f + 0.5f) +
                  19.0f * floor(texel.z * 255.0f + 0.5f);
    return level >= 128.0f * 255.0f ? 1.0f : 0.0f;
}

// The block, along one side, that a source coordinate (0 … 1) lies in, on a source `size`
// texels long.
inline float surroundBlockOf(float coordinate, float size) {
    return floor(coordinate * size / surroundBlock);
}

// Whether the light taps of a block's surround make it a dark one.
inline bool isDarkSurround(float lightTaps) {
    float side = 2.0f * surroundReach + 1.0f;
    return 2.0f * lightTaps < 4.0f * side * side;
}
// END SHADING

// Classic mode: cells one point wide.
inline uint2 dotCell(float4 position, Uniforms uniforms) {
    return cellAt(position, uniforms.pointSize);
}

inline bool isWhiteDot(uint2 cell, Uniforms uniforms) {
    return dotRandom(cell, 0u) >= 1.0f - uniforms.whiteShare;
}

// BEGIN SHADING
// Green glasses: dots of the lens colour and white on the page; text in a colour the lenses block.
inline float4 classicColor(float brightness, bool isWhite, Uniforms uniforms) {
    float3 background = isWhite ? float3(1.0f, 1.0f, 1.0f) : rgbOf(uniforms.dotColor);
    float3 text = rgbOf(uniforms.textColor);
    return float4(text + (background - text) * brightness, 1.0f);
}
// END SHADING

// Equal-brightness mode: cells two points wide; the free channel's dots are four points wide
// and have their own pattern.
inline uint2 levelCell(float4 position, Uniforms uniforms) {
    return cellAt(position, 2.0f * uniforms.pointSize);
}

inline bool isBrightLevel(uint2 cell) {
    return grain(cell, 0u) < 0.5f;
}

inline bool hasFreeDot(uint2 cell) {
    return grain(cell >> 1u, 500u) <= 0.5f;
}

// BEGIN SHADING
// Red and blue glasses: the naked-eye brightness follows a fixed dot pattern, while the light
// that passes the lenses is solved to equal the picture.
inline float4 equalBrightnessColor(float brightness, bool brightLevel, bool freeDotOn, Uniforms uniforms) {
    float3 weights = rgbOf(uniforms.weights);
    float3 passMask = rgbOf(uniforms.passMask);
    float3 solverMask = rgbOf(uniforms.solverMask);
    float3 freeMask = rgbOf(uniforms.freeMask);
    float passWeight = dot(weights, passMask);
    float solverWeight = dot(weights, solverMask);
    float freeWeight = dot(weights, freeMask);

    float picture = toLight(uniforms.textLevel + (1.0f - uniforms.textLevel) * brightness);
    float textLight = toLight(uniforms.textLevel);
    float freeDot = freeDotOn ? 1.0f : 0.0f;

    float bright = solverWeight + passWeight * (textLight - uniforms.lensLeak);
    float dim = passWeight + freeWeight;
    float level = brightLevel ? bright : dim;

    float solver = clamp((level - passWeight * picture - freeWeight * freeDot) /
                             (solverWeight - passWeight * uniforms.lensLeak),
                         0.0f, 1.0f);
    float pass = clamp(picture - uniforms.lensLeak * solver, 0.0f, 1.0f);

    float3 light = passMask * pass + solverMask * solver + freeMask * freeDot;
    return float4(toEncoded(light.x), toEncoded(light.y), toEncoded(light.z), 1.0f);
}

// Stronger privacy. The pass channel carries the picture, and one colour direction of the naked
// eye always carries the pass channel's difference between text and page: it can be weakened and
// hidden under noise, never cancelled. So the picture through the lenses is dim, which keeps that
// difference small, and the solver channel hides it under noise over all its range, the free
// channel being noise too. The page's light in the pass channel, above the leak, for red, green
// and blue glasses: where a stroke is wider than the fine noise's cells, the pass channel's
// missing page shows as a shift of hue that the noise beside it never makes, and on a brighter
// page a large bold heading reads by it. This dim, the wearer still reads at a lens leak of 0.1.
// The text lies at the text level of the page.
constant float3 strongerPage = float3(0.02f, 0.015f, 0.03f);
// The least share of its range that the solver shows, for red, green and blue glasses, the leak
// added (it lifts the pass channel as much): the darker the solver, the more of a cell's hue the
// pass channel's page sets, and the more a stroke without it shows.
constant float3 strongerSolverFloor = float3(0.25f, 0.35f, 0.3f);
// END SHADING

// Smooth noise over cells `size` cells wide: a random value at each corner, blended between
// with a smooth step, less one half.
inline float smoothNoise(uint2 cell, uint size, uint seed) {
    uint2 corner = uint2(cell.x / size, cell.y / size);
    float tx = (float(cell.x % size) + 0.5f) / float(size);
    float ty = (float(cell.y % size) + 0.5f) / float(size);
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    float a = dotRandom(corner, seed), b = dotRandom(uint2(corner.x + 1u, corner.y), seed);
    float c = dotRandom(uint2(corner.x, corner.y + 1u), seed);
    float d = dotRandom(uint2(corner.x + 1u, corner.y + 1u), seed);
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty - 0.5f;
}

// Noise of the sizes of large type, smooth over 8, 16, 32 and 64 points: its regions, with
// edges curved in every direction as letters' are, hold a whole heading's stroke.
inline float coarseNoise(uint2 cell, uint seed) {
    float sum = 0.0f;
    for (uint size = 8u; size <= 64u; size = size * 2u) sum += smoothNoise(cell, size, seed + size);
    return sum;
}

// Noise of the sizes of strokes, from cells of one point to smooth noise over 16: body text's
// and headings' alike.
inline float fineNoise(uint2 cell, uint seed) {
    float sum = dotRandom(cell, seed) - 0.5f;
    for (uint size = 2u; size <= 16u; size = size * 2u) sum += smoothNoise(cell, size, seed + size);
    return sum;
}

// The case of a cell one point wide: bits 0 … 2 the naked-eye brightness level (0 … 7), bit 3
// the free channel on. The coarse noise chooses the dark levels 0 … 3 or the bright ones 4 … 7,
// the fine noise the level among them, so that no region of any size is of one colour, where a
// letter's colour would stand out; the free channel follows fine noise of its own.
inline uint strongerCase(uint2 cell) {
    float fine = clamp(floor(fineNoise(cell, 640u) * 3.0f + 2.0f), 0.0f, 3.0f);
    uint level = uint(fine) + (coarseNoise(cell, 600u) > 0.0f ? 4u : 0u);
    return level | (fineNoise(cell, 660u) > 0.0f ? 8u : 0u);
}

// BEGIN SHADING
// `level` is the case's naked-eye brightness level (0 … 7), `freeDotOn` its free channel.
inline float4 strongerColor(float brightness, float level, bool freeDotOn, Uniforms uniforms) {
    float3 weights = rgbOf(uniforms.weights);
    float3 passMask = rgbOf(uniforms.passMask);
    float3 solverMask = rgbOf(uniforms.solverMask);
    float3 freeMask = rgbOf(uniforms.freeMask);
    float passWeight = dot(weights, passMask);
    float solverWeight = dot(weights, solverMask);
    float freeWeight = dot(weights, freeMask);
    float leak = uniforms.lensLeak;

    // As the lenses show them, in light. The text lies above the leak, so that the pass channel
    // can make up for the solver's share of what the lenses show, and the page above the text by
    // the same light as without a leak: the wearer sees less contrast, an onlooker about the same
    // (the solver makes up for the leaked share too, a share of the pass channel's weight over
    // the solver's: a tenth for red glasses at a leak of 0.1, a half for green ones).
    float pageLight = dot(strongerPage, passMask);
    float text = pageLight * toLight(uniforms.textLevel) + leak;
    float page = text + pageLight * (1.0f - toLight(uniforms.textLevel));
    float textShown = toEncoded(text), pageShown = toEncoded(page);
    float picture = toLight(textShown + (pageShown - textShown) * brightness);
    float freeDot = freeDotOn ? 1.0f : 0.0f;

    // The naked-eye brightness holds one of eight levels, from the page's with the solver at its
    // floor to the text's with the solver full on, so that the solver swings over its range.
    float bottom = passWeight * page + freeWeight * freeDot;
    float high = solverWeight + passWeight * (text - leak) + freeWeight * freeDot;
    float low = bottom + (high - bottom) * (dot(strongerSolverFloor, passMask) + leak);
    float naked = low + (high - low) * level / 7.0f;
    float solver = clamp((naked - passWeight * picture - freeWeight * freeDot) / (solverWeight - passWeight * leak),
                         0.0f, 1.0f);
    float pass = clamp(picture - leak * solver, 0.0f, 1.0f);

    float3 light = passMask * pass + solverMask * solver + freeMask * freeDot;
    return float4(toEncoded(light.x), toEncoded(light.y), toEncoded(light.z), 1.0f);
}
// END SHADING

// The filtered colour of the target pixel at `position` (its window position: pixels, origin at
// the top-left corner, centres at halves) whose source colour is `color`.
// With Stronger Privacy, `darkSurround` tells whether it lies on a dark surface.
inline float4 filteredColor(float4 color, float4 position, bool darkSurround, Uniforms uniforms) {
    if (isStronger(uniforms)) {
        uint kase = strongerCase(dotCell(position, uniforms));
        return strongerColor(strongerLevel(brightnessOf(color), darkSurround), float(kase & 7u), (kase & 8u) != 0u,
                             uniforms);
    }
    float brightness = pageLevel(brightnessOf(color), uniforms);
    if (uniforms.equalBrightness < 0.5f) {
        return classicColor(brightness, isWhiteDot(dotCell(position, uniforms), uniforms), uniforms);
    }
    uint2 cell = levelCell(position, uniforms);
    return equalBrightnessColor(brightness, isBrightLevel(cell), hasFreeDot(cell), uniforms);
}
// END SHARED

struct VertexOut {
    float4 position [[position]];
    float2 uv;
};

constexpr sampler screenSampler(coord::normalized, address::clamp_to_edge, filter::linear);

vertex VertexOut vertexMain(uint vertexID [[vertex_id]]) {
    float2 corner = cornerOf(vertexID);
    VertexOut result;
    result.position = clipPositionOf(corner);
    result.uv = sourceCoordinateOf(corner);
    return result;
}

// The surround of each block, into a target of a texel a block: 1 where it is dark. Drawn before
// the filter, with Stronger Privacy only.
fragment float4 surroundMain(VertexOut in [[stage_in]], texture2d<float> screen [[texture(0)]]) {
    float width = float(screen.get_width()), height = float(screen.get_height());
    float blockX = floor(in.position.x), blockY = floor(in.position.y);
    float lightTaps = 0.0f;
    for (float y = blockY - surroundReach; y <= blockY + surroundReach; y += 1.0f) {
        for (float x = blockX - surroundReach; x <= blockX + surroundReach; x += 1.0f) {
            for (float tap = 0.0f; tap < 4.0f; tap += 1.0f) {
                uint2 texel = uint2(uint(surroundTexel(x, tap - 2.0f * floor(tap / 2.0f), width)),
                                    uint(surroundTexel(y, floor(tap / 2.0f), height)));
                lightTaps += lightTap(screen.read(texel));
            }
        }
    }
    float dark = isDarkSurround(lightTaps) ? 1.0f : 0.0f;
    return float4(dark, dark, dark, 1.0f);
}

// `surround` is what surroundMain drew, read only with Stronger Privacy.
fragment float4 fragmentMain(VertexOut in [[stage_in]],
                             texture2d<float> screen [[texture(0)]],
                             texture2d<float> surround [[texture(1)]],
                             constant Uniforms& uniforms [[buffer(0)]]) {
    bool darkSurround = false;
    if (isStronger(uniforms)) {
        uint2 block = uint2(uint(surroundBlockOf(in.uv.x, float(screen.get_width()))),
                            uint(surroundBlockOf(in.uv.y, float(screen.get_height()))));
        darkSurround = surround.read(block).x > 0.5f;
    }
    return filteredColor(screen.sample(screenSampler, in.uv), in.position, darkSurround, uniforms);
}
