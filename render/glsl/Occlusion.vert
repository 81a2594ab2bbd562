#version 120
// Occluder quads into the occlusion feedback target (16 bits per channel, normalised). Each pixel
// receives which scan and node were drawn there and how large the node appears:
//   red   = (scan index + 1) / 65535
//   green = (node index mod 65535) / 65535
//   blue  = (node index div 65535) / 65535
//   alpha = projected size in pixels / 65535
// so that the target's integers read back as the scan index + 1, the node index split into two
// 16-bit digits, and the size.

uniform int treeIndex;
// The near plane (normal xyz, offset w) and its distance from the eye.
uniform vec4 nearPlaneEq;
uniform float distanceNearPlane;
// Pixels per unit of size at the near plane.
uniform float pixelSize;
// Not read; callers may set them.
uniform float pointSize;
uniform vec4 color;

// Node index and radius.
attribute vec2 voxInfo;
attribute vec2 uvCoords;

void main()
{
    const float k = 1.0 / 65535.0;
    gl_TexCoord[0] = vec4(uvCoords, 0.0, 1.0);
    float planeDistance = abs(dot(nearPlaneEq.xyz, gl_Vertex.xyz) + nearPlaneEq.w);
    float projectedSize = distanceNearPlane / planeDistance * pixelSize * voxInfo.y;
    // v's fraction is the low digit and its integer part the high digit, in 16-bit units.
    float v = voxInfo.x * k;
    float f = fract(v);
    gl_FrontColor = vec4((float(treeIndex) + 1.0) * k, f, (v - f) * k, projectedSize * k);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
