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
// hidden under noise, never cancelled. So the picture through the lenses is dimmer and of less
// contrast, which weakens that difference and leaves the solver channel room to hide it under
// noise in all its range, and the free channel is noise too.
constant float strongerPage = 0.70f;  // encoded level of the page through the lenses
constant float strongerText = 0.35f;  // the darkest encoded level of the text through the lenses
// Green glasses pass the channel that carries most of the brightness, and red can make up for only
// a small difference in it: their picture is dimmer still, as bright to the eye through the
// lenses as red glasses' page.
constant float strongerGreenPage = 0.40f;
constant float strongerGreenText = 0.25f;
// END SHADING

// Noise summed over cells of 1, 2, 4 and 8 points, so that it has clumps of every size that a
// blur or the eye at a distance could average the finer ones away over.
inline float summedNoise(uint2 cell, uint seed) {
    return dotRandom(cell, seed) + dotRandom(cell >> 1u, seed + 1u) + dotRandom(cell >> 2u, seed + 2u) +
           dotRandom(cell >> 3u, seed + 3u);
}

// The case of a cell one point wide: bits 0 … 2 the naked-eye brightness level (0 … 7, mostly
// the darkest or the brightest), bit 3 the free channel on.
inline uint strongerCase(uint2 cell) {
    uint level = uint(clamp((summedNoise(cell, 600u) - 2.0f) * 6.0f + 4.0f, 0.0f, 7.0f));
    return level | (summedNoise(cell, 620u) > 2.0f ? 8u : 0u);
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

    // The picture dims with the page; the text is no darker than strongerText, and at least as
    // light as the leak.
    float textShown = max(max(strongerPage * uniforms.textLevel, strongerText), toEncoded(leak));
    float pageShown = strongerPage;
    if (passWeight > solverWeight) {
        // Green glasses: red makes up for the text's lack of green. The leak takes a share of what
        // red adds, so the page lies above the text by less, and red's difference between text
        // and page stays as it is without a leak. The text is lighter by the leak, so that its
        // green, with red full on, is as far from black as without one: an onlooker sees the
        // same whatever the leak, the wearer less contrast.
        float lightText = toLight(max(strongerGreenPage * uniforms.textLevel, strongerGreenText)) + leak;
        float difference =
            (toLight(strongerGreenPage) - toLight(strongerGreenText)) * (1.0f - passWeight * leak / solverWeight);
        textShown = toEncoded(lightText);
        pageShown = toEncoded(lightText + difference);
    }
    float page = toLight(pageShown);
    float text = toLight(textShown);
    float picture = toLight(textShown + (pageShown - textShown) * brightness);
    float freeDot = freeDotOn ? 1.0f : 0.0f;

    // The naked-eye brightness holds one of eight levels, from the page's with the solver off to
    // the text's with the solver full on, so that the solver swings over its whole range.
    float low = passWeight * page + freeWeight * freeDot;
    float high = solverWeight + passWeight * (text - leak) + freeWeight * freeDot;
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
inline float4 filteredColor(float4 color, float4 position, Uniforms uniforms) {
    float brightness = pageLevel(brightnessOf(color), uniforms);
    if (uniforms.equalBrightness < 0.5f) {
        return classicColor(brightness, isWhiteDot(dotCell(position, uniforms), uniforms), uniforms);
    }
    if (uniforms.strongerPrivacy > 0.5f) {
        uint kase = strongerCase(dotCell(position, uniforms));
        return strongerColor(brightness, float(kase & 7u), (kase & 8u) != 0u, uniforms);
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

fragment float4 fragmentMain(VertexOut in [[stage_in]],
                             texture2d<float> screen [[texture(0)]],
                             constant Uniforms& uniforms [[buffer(0)]]) {
    return filteredColor(screen.sample(screenSampler, in.uv), in.position, uniforms);
}
