// The surround pass over a compositor's picture of one output, before the fragment stage: a
// texel a block, 1 where its surround is dark, as the program's surroundMain draws it. Its rows
// are the blocks' rows from the top, whichever way the compositor's targets hold theirs.
uniform sampler2D screen;
// As in the fragment stage.
uniform float targetHeight;
uniform float rowsFromTop;
uniform float fullStrength;
out vec4 fragColor;

// The scene's texel in column x, row y from the top.
vec4 sceneTexel(float x, float y) {
    vec4 texel = texelFetch(screen, ivec2(x, rowsFromTop > 0.5 ? y : targetHeight - 1.0 - y), 0);
    if (fullStrength > 0.5 && texel.a > 0.0) texel.rgb /= texel.a;
    return texel;
}

void main() {
    vec2 size = vec2(textureSize(screen, 0));
    float blockX = floor(gl_FragCoord.x), blockY = floor(gl_FragCoord.y);
    float lightTaps = 0.0;
    for (float y = blockY - surroundReach; y <= blockY + surroundReach; y += 1.0) {
        for (float x = blockX - surroundReach; x <= blockX + surroundReach; x += 1.0) {
            for (float tap = 0.0; tap < 4.0; tap += 1.0) {
                float row = floor(tap / 2.0);
                lightTaps += lightTap(sceneTexel(surroundTexel(x, tap - 2.0 * row, size.x), surroundTexel(y, row, size.y)));
            }
        }
    }
    float dark = isDarkSurround(lightTaps) ? 1.0 : 0.0;
    fragColor = vec4(dark, dark, dark, 1.0);
}
