void main() {
    gl_FragColor = quillaneFiltered(gl_FragColor) + quillaneSurround(cogl_tex_coord_in[0].st);
}
