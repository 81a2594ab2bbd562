#version 130
// Lidar points for preview images: the 20-byte record of the lidar program decoded the same way
// (of "misc_in" only the normal index), always in the point's own colour, nothing dropped.

#include "PointNormal.glsl"

in vec3 xyz_in;
in vec4 color_in;
in uint misc_in;

uniform mat4 objectTransform;
uniform float pointSize;
uniform vec3 lowerLeftOffset;

out vec4 normal_out;

void main()
{
    vec4 world = objectTransform * vec4(xyz_in * 0.001 + lowerLeftOffset, 1.0);
    normal_out = normalAsColour(pointNormal(misc_in & 0x3FFFu));
    gl_FrontColor = color_in / 255.0;
    gl_PointSize = pointSize;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
