#version 150 compatibility
// Terrestrial points as splats: the vertex stage of the 12-byte point program (see
// VoxelPoints12Bytes.vert for the record) handing each point to the geometry stage, which draws
// it as an ellipse facing along the point's normal. The position output is the world point
// itself; the geometry stage projects it.

#include "PointNormal.glsl"
#include "PointShading.glsl"

in uvec3 voxel_in;

// Splat size in pixels = pointScalePersp / eye distance + pointScaleOrtho, at most kMaxSplatSize.
uniform float pointScaleOrtho;
uniform float pointScalePersp;

const float kMaxSplatSize = 16.0;

out float discard_vs;
// The unit normal in world axes (not mapped to colour components).
out vec4 normal_vs;
// The world point.
out vec4 material_vs;

void main()
{
    uint x = voxel_in.x;
    uint y = voxel_in.y;
    uint z = voxel_in.z;

    vec3 offsetMm = vec3(float(x & 0xFFFu), float((x >> 12) & 0xFFFu), float(y & 0xFFFu));
    vec4 world = objectTransform * vec4(lowerLeftOffset + offsetMm * 0.001, 1.0);

    vec4 normal = pointNormal((y >> 12) & 0x3FFFu);
    vec4 normalColour = normalAsColour(normal);

    vec4 pointColour =
        vec4(float(z >> 24), float((z >> 16) & 0xFFu), float((z >> 8) & 0xFFu), float(z & 0xFFu)) * kByte;
    bool clipDropped = false;
    vec4 colour = baseColour(pointColour, world.xyz, normalColour, clipDropped);

    bool dropped = shadePoint(world.xyz, int((x >> 24) & 0x7Fu), (x >> 31) == 1u, ((y >> 27) & 1u) == 1u,
                              ((y >> 26) & 1u) == 1u, clipDropped, colour);

    vec4 eye = gl_ModelViewMatrix * world;
    float size = min(pointScalePersp / length(eye.xyz / eye.w) + pointScaleOrtho, kMaxSplatSize);
    gl_PointSize = mouseHovered == 1 ? 4.0 : size;
    discard_vs = dropped ? 2.0 : 0.0;
    normal_vs = normal;
    material_vs = world;
    gl_FrontColor = colour;
    gl_Position = world;
}
