#version 450
// The UI toolkit's vertices: position in points, texture coordinates and a
// straight-alpha colour, which leaves here premultiplied.

layout(push_constant) uniform Transform {
    vec2 scale;      // points to clip space
    vec2 translate;
} transform;

layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec2 out_uv;

void main() {
    out_colour = vec4(in_colour.rgb * in_colour.a, in_colour.a);
    out_uv = in_uv;
    gl_Position = vec4(in_position * transform.scale + transform.translate, 0.0, 1.0);
}
