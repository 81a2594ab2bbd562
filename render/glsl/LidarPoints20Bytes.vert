#version 130
// Lidar points drawn from 20-byte records straight from client memory, into the three targets of
// the deferred render target. The record: three floats, the X, Y and Z offsets in millimetres
// ("xyz_in"); four bytes red, green, blue, reflectance, fed unnormalised ("color_in"); one word
// ("misc_in"): bits 0-13 normal index, 14-21 classification, 22-28 layer number, 29 temporary
// selection, 30 deleted in the scan file, 31 clipped.

#include "PointNormal.glsl"
#include "PointShading.glsl"

const int kClassificationColours = 14;

in vec3 xyz_in;
in vec4 color_in;
in uint misc_in;

uniform float pointSize;
// One colour per classification.
uniform vec4 lidarClassification[kClassificationColours];
// 1: every point takes its classification's colour instead of the colour mode's.
uniform int showLidarClassification;

out float discard_out;
out vec4 normal_out;
out vec4 material_out;

// A classification the table has no row for shows grey.
vec4 classificationColour(uint classification)
{
    if (classification >= uint(kClassificationColours)) {
        return vec4(0.5);
    }
    return lidarClassification[int(classification)];
}

void main()
{
    uint misc = misc_in;

    vec4 world = objectTransform * vec4(xyz_in * 0.001 + lowerLeftOffset, 1.0);

    vec4 normalColour = normalAsColour(pointNormal(misc & 0x3FFFu));

    vec4 pointColour = color_in * kByte;
    bool clipDropped = false;
    vec4 colour;
    if (showLidarClassification == 1) {
        colour = classificationColour((misc >> 14) & 0xFFu);
    } else {
        colour = baseColour(pointColour, world.xyz, normalColour, clipDropped);
    }

    bool dropped = shadePoint(world.xyz, int((misc >> 22) & 0x7Fu), ((misc >> 29) & 1u) == 1u,
                              (misc >> 31) == 1u, ((misc >> 30) & 1u) == 1u, clipDropped, colour);

    gl_PointSize = mouseHovered == 1 ? 4.0 : pointSize;
    discard_out = dropped ? 2.0 : 0.0;
    normal_out = normalColour;
    material_out = world;
    gl_FrontColor = colour;
    gl_Position = gl_ModelViewProjectionMatrix * world;
}
