#version 130
// Terrestrial points for preview images: the 12-byte record of the point program decoded the
// same way, always in the point's own colour, nothing dropped.

#include "PointNormal.glsl"

in uvec3 voxel_in;

uniform mat4 objectTransform;
uniform float pointSize;
uniform vec3 lowerLeftOffset;

out vec4 normal_out;

void main()
{
    uint x = voxel_in.x;
    uint y = voxel_in.y;
    uint z = voxel_in.z;
    vec3 offsetMm = vec3(float(x & 0xFFFu), float((x >> 12) & 0xFFFu), float(y & 0xFFFu));
    vec4 world = objectTransform * vec4(lowerLeftOffset + offsetMm * 0.001, 1.0);
    normal_out = normalAsColour(pointNormal((y >> 12) & 0x3FFFu));
    gl_FrontColor =
        vec4(float(z >> 24), float((z >> 16) & 0xFFu), float((z >> 8) & 0xFFu), float(z & 0xFFu)) / 255.0;
    gl_PointSize = pointSize;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
