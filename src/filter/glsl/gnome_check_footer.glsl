void main() {
    gl_FragColor = quillaneFiltered(gl_FragColor);
}
