// The fragment stage over a compositor's picture of one output. The program's work comes done
// ahead by the application, as its own fast path does it: the output's dot pattern (one code a
// device pixel) and the program's output over brightness steps and dot cases for these
// settings (a row a case), so that a pixel costs its brightness and two look-ups. The uniform
// block is the program's 128-byte constant block, byte for byte (std140 lays it out as Metal
// does); the stage reads only the modes that pick the dot case from it.
layout(std140) uniform FilterUniforms {
    Uniforms uniforms;
};
uniform sampler2D screen;
uniform sampler2D pattern;
uniform sampler2D shading;
// The target's height in pixels.
uniform float targetHeight;
// 1 where the compositor's targets (the output, and the scene's texture it painted) hold the top
// row first, as the program counts; 0 where they count rows from the bottom, as GL does.
uniform float rowsFromTop;
// 1 where the compositor shows a colour that covers part of a pixel, with nothing beneath it,
// at full strength (KWin 6.7's outputs divide by the coverage); 0 where it shows it over black.
uniform float fullStrength;
// How much of the filtered picture covers the scene: 1 all of it, 0 none (the program still
// runs).
uniform float opacity;
in vec2 uv;
out vec4 fragColor;

// Brightness steps of the shading table's rows: a pixel a step, both ends included.
const float shadingSteps = @ShadingRowPixels@.0 - 1.0;

// The dot case of a pattern code, the shading table's row: classic mode reads the white-dot
// bit, equal brightness the level and free-dot bits, stronger privacy the case in bits 3 … 6.
int caseOf(int code) {
    int shift = uniforms.equalBrightness < 0.5 ? 2 : (uniforms.strongerPrivacy > 0.5 ? 3 : 0);
    return (code >> shift) & (textureSize(shading, 0).y - 1);
}

void main() {
    bool fromTop = rowsFromTop > 0.5;
    ivec2 pixel = ivec2(gl_FragCoord.x, fromTop ? gl_FragCoord.y : targetHeight - gl_FragCoord.y);
    vec4 scene = texture(screen, vec2(uv.x, fromTop ? uv.y : 1.0 - uv.y));
    if (fullStrength > 0.5 && scene.a > 0.0) scene.rgb /= scene.a;
    int code = int(texelFetch(pattern, pixel, 0).r * 255.0 + 0.5);
    int step = int(clamp(floor(brightnessOf(scene) * shadingSteps + 0.5), 0.0, shadingSteps));
    // The table's pixels are blue, green, red, alpha.
    vec3 filtered = texelFetch(shading, ivec2(step, caseOf(code)), 0).bgr;
    fragColor = vec4(mix(scene.rgb, filtered, opacity), 1.0);
}
