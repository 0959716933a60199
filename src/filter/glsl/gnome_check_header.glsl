#version 120
// What Cogl declares before a snippet's declarations, as far as the snippet uses it: for the
// check of the snippet with glslangValidator.
uniform sampler2D cogl_sampler0;
uniform sampler2D cogl_sampler1;
uniform sampler2D cogl_sampler2;
uniform sampler2D cogl_sampler3;
uniform sampler2D cogl_sampler4;
uniform sampler2D cogl_sampler5;
uniform sampler2D cogl_sampler6;
uniform sampler2D cogl_sampler7;
uniform sampler2D cogl_sampler8;
uniform sampler2D cogl_sampler9;
uniform sampler2D cogl_sampler10;
