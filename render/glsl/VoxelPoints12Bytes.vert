#version 130
// Terrestrial points drawn from 12-byte records straight from client memory, into the three
// targets of the deferred render target. The record's three 32-bit words:
//   x: bits 0-11 X offset (mm), 12-23 Y offset (mm), 24-30 layer number, 31 temporary selection
//   y: bits 0-11 Z offset (mm), 12-25 normal index, 26 deleted in the scan file, 27 clipped
//   z: bits 24-31 red, 16-23 green, 8-15 blue, 0-7 reflectance (also the colour's alpha)

#include "PointNormal.glsl"
#include "PointShading.glsl"

in uvec3 voxel_in;

uniform float pointSize;

// 2.0 when the point is dropped, 0.0 when it is drawn; the fragment stage discards on it.
out float discard_out;
// The normal mapped to colour components.
out vec4 normal_out;
// The world point.
out vec4 material_out;

void main()
{
    uint x = voxel_in.x;
    uint y = voxel_in.y;
    uint z = voxel_in.z;

    vec3 offsetMm = vec3(float(x & 0xFFFu), float((x >> 12) & 0xFFFu), float(y & 0xFFFu));
    vec4 world = objectTransform * vec4(lowerLeftOffset + offsetMm * 0.001, 1.0);

    vec4 normalColour = normalAsColour(pointNormal((y >> 12) & 0x3FFFu));

    vec4 pointColour =
        vec4(float(z >> 24), float((z >> 16) & 0xFFu), float((z >> 8) & 0xFFu), float(z & 0xFFu)) * kByte;
    bool clipDropped = false;
    vec4 colour = baseColour(pointColour, world.xyz, normalColour, clipDropped);

    bool dropped = shadePoint(world.xyz, int((x >> 24) & 0x7Fu), (x >> 31) == 1u, ((y >> 27) & 1u) == 1u,
                              ((y >> 26) & 1u) == 1u, clipDropped, colour);

    gl_PointSize = mouseHovered == 1 ? 4.0 : pointSize;
    discard_out = dropped ? 2.0 : 0.0;
    normal_out = normalColour;
    material_out = world;
    gl_FrontColor = colour;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
