// The part the two antialiased line geometry stages share: clipping a segment at the near plane
// and turning it into the screen rectangle that reaches TotalHalfWidth pixels beyond the segment
// on every side.

// Window width, height, 1 / width, 1 / height in pixels.
uniform vec4 WindowInfo;
uniform float _FilterWidth;
uniform float TotalHalfWidth;
uniform float NearPlaneZ;

// The four borders of the rectangle as lines (a, b, c), evaluated as a x + b y + c at a window
// position: _FilterWidth times the pixel distance to that border, positive inside. 0 and 1 are
// the sides, 2 and 3 the ends.
flat out vec3 borderLine0;
flat out vec3 borderLine1;
flat out vec3 borderLine2;
flat out vec3 borderLine3;

// With NearPlaneZ > 0, the segment is cut where clip-space z = -NearPlaneZ (the near plane of a
// perspective projection) and only its part in front (z > -NearPlaneZ) is kept; false when no
// part is. NearPlaneZ <= 0 clips nothing.
bool clipToNearPlane(inout vec4 p0, inout vec4 p1)
{
    if (NearPlaneZ <= 0.0) {
        return true;
    }
    float n = -NearPlaneZ;
    bool front0 = p0.z > n;
    bool front1 = p1.z > n;
    if (front0 && front1) {
        return true;
    }
    if (!front0 && !front1) {
        return false;
    }
    vec4 d = p1 - p0;
    float s = (n - p0.z) / (p1.z - p0.z);
    if (front0) {
        p1 = p0 + d * s;
    } else {
        p0 = p1 - d * (1.0 - s);
    }
    return true;
}

// Normalised device coordinates to window pixels.
vec2 toWindow(vec3 ndc)
{
    vec2 size = WindowInfo.xy;
    return ndc.xy * size * 0.5 + size * 0.5;
}

// Window pixels back to clip space, at depth z (w = 1).
vec4 toClip(vec2 windowPosition, float z)
{
    return vec4(2.0 * windowPosition * WindowInfo.zw - 1.0, z, 1.0);
}

// The four border lines of the rectangle around s0 .. s1 (dir the unit direction, perp its left
// normal).
void borderLines(vec2 s0, vec2 s1, vec2 dir, vec2 perp)
{
    float t = TotalHalfWidth;
    float f = _FilterWidth;
    borderLine0 = vec3(perp, -(dot(s0, perp) - t)) * f;
    borderLine1 = vec3(-perp, -(dot(s1, -perp) - t)) * f;
    borderLine2 = vec3(dir, -(dot(s0, dir) - t)) * f;
    borderLine3 = vec3(-dir, -(dot(s1, -dir) - t)) * f;
}
