#version 140
// The filter program's shared part read as GLSL: Metal's names for GLSL's types, and no
// address spaces or inlining hints.
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define uint2 uvec2
#define inline
#define constant const
