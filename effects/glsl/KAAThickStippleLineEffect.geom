#version 330

// The stippled antialiased line: the thick line's rectangle, plus the line direction and the
// base point from which the stipple pattern is counted.

layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

#include "KAAThickLineGeometry.glsl"

flat out vec2 lineDirection;
flat out vec2 stippleBase;

void main()
{
    vec4 p0 = gl_in[0].gl_Position;
    vec4 p1 = gl_in[1].gl_Position;
    if (!clipToNearPlane(p0, p1)) {
        return;
    }
    vec3 ndc0 = p0.xyz / p0.w;
    vec3 ndc1 = p1.xyz / p1.w;
    vec2 s0 = toWindow(ndc0);
    vec2 s1 = toWindow(ndc1);
    vec2 dir = normalize(s1 - s0);
    vec2 perp = vec2(-dir.y, dir.x);
    vec2 lw = dir * TotalHalfWidth;
    vec2 pw = perp * TotalHalfWidth;
    // The rectangle's start: TotalHalfWidth before the first endpoint.
    vec2 base = s0 - lw;

    borderLines(s0, s1, dir, perp);
    lineDirection = dir;
    stippleBase = base;
    gl_Position = toClip(s0 - lw - pw, ndc0.z);
    EmitVertex();
    borderLines(s0, s1, dir, perp);
    lineDirection = dir;
    stippleBase = base;
    gl_Position = toClip(s0 - lw + pw, ndc0.z);
    EmitVertex();
    borderLines(s0, s1, dir, perp);
    lineDirection = dir;
    stippleBase = base;
    gl_Position = toClip(s1 + lw - pw, ndc1.z);
    EmitVertex();
    borderLines(s0, s1, dir, perp);
    lineDirection = dir;
    stippleBase = base;
    gl_Position = toClip(s1 + lw + pw, ndc1.z);
    EmitVertex();
    EndPrimitive();
}
