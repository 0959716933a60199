varying vec4 cogl_tex_coord_in[1];
void main() {
    gl_FragColor = quillaneFiltered(gl_FragColor, cogl_tex_coord_in[0].st);
}
