// The fragment stage over a compositor's picture of one output. The uniform block is the
// program's 128-byte constant block, byte for byte (std140 lays it out as Metal does).
layout(std140) uniform FilterUniforms {
    Uniforms uniforms;
};
uniform sampler2D screen;
// The target's height in pixels: GL counts rows from the bottom, the program from the top.
uniform float targetHeight;
// How much of the filtered picture covers the scene: 1 all of it, 0 none (the program still
// runs).
uniform float opacity;
in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 position = vec4(gl_FragCoord.x, targetHeight - gl_FragCoord.y, gl_FragCoord.z, 1.0);
    // The scene was drawn into the texture by GL too, its first row at the bottom.
    vec4 scene = texture(screen, vec2(uv.x, 1.0 - uv.y));
    fragColor = vec4(mix(scene.rgb, filteredColor(scene, position, uniforms).rgb, opacity), 1.0);
}
