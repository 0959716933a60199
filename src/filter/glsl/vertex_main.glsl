// The vertex stage: the one triangle that covers the whole target, from the vertex index alone.
out vec2 uv;

void main() {
    vec2 corner = cornerOf(uint(gl_VertexID));
    gl_Position = clipPositionOf(corner);
    uv = sourceCoordinateOf(corner);
}
