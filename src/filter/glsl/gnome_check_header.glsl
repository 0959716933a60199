#version 120
// What Cogl declares before a snippet's declarations, as far as the snippet uses it: for the
// check of the snippet with glslangValidator.
uniform sampler2D cogl_sampler1;
uniform sampler2D cogl_sampler2;
varying vec4 cogl_tex_coord_in[3];
