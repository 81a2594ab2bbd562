#version 150 compatibility
// Each terrestrial point becomes an elliptic splat: a quad of four vertices around the projected
// point whose major axis lies across the normal and whose minor axis is shortened by how far the
// normal turns away from the eye (a point seen edge-on is one pixel thin). The fragment stage
// cuts the quad to the inscribed ellipse with "uv_gs".

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

// Width and height of the viewport in pixels.
uniform vec2 viewportSize;

in float discard_vs[];
in vec4 normal_vs[];
in vec4 material_vs[];

out vec2 uv_gs;
out vec4 normal_gs;
out vec4 material_gs;

// The image of a direction `a` at the point `q` under `m`, homogeneous divide included: the
// difference of the images of q + 0.05 a and q, scaled back by 1 / 0.05. This is the direction's
// image under the local linearisation of a projective map, which a plain m * a is not.
vec3 transformedAxis(mat4 m, vec3 q, vec3 a)
{
    vec4 moved = m * vec4(q + 0.05 * a, 1.0);
    vec4 base = m * vec4(q, 1.0);
    return (moved.xyz / moved.w - base.xyz / base.w) * 20.0;
}

vec3 normalizedOrZero(vec3 v)
{
    float length2 = dot(v, v);
    return length2 > 0.0 ? v * inversesqrt(length2) : vec3(0.0);
}

// At least one pixel long in each screen component, keeping the sign (zero counts as positive).
vec2 atLeastOnePixel(vec2 axis, vec2 pixel)
{
    vec2 signs = vec2(axis.x < 0.0 ? -1.0 : 1.0, axis.y < 0.0 ? -1.0 : 1.0);
    return signs * max(abs(axis), pixel);
}

void emitCorner(vec4 centre, vec2 offset, vec2 uv)
{
    gl_Position = vec4(centre.xy + offset, centre.z, 1.0);
    uv_gs = uv;
    gl_FrontColor = gl_in[0].gl_FrontColor;
    // The normal target holds normals mapped to colour components, as the plain program writes it.
    normal_gs = vec4((normal_vs[0].xyz + 1.0) * 0.5, normal_vs[0].w);
    material_gs = material_vs[0];
    EmitVertex();
}

void main()
{
    if (discard_vs[0] > 0.5) {
        return;
    }
    vec4 p = gl_in[0].gl_Position;
    vec4 c = gl_ModelViewMatrix * p;
    vec4 s = gl_ModelViewProjectionMatrix * p;
    s /= s.w;
    if (s.z < -1.0 || s.z > 1.0 || c.xyz == vec3(0.0)) {
        return;
    }

    vec3 normal = normalizedOrZero(transformedAxis(gl_ModelViewMatrix, p.xyz, normal_vs[0].xyz));

    // |cos| of the angle between the normal and the eye ray to the point.
    float cosine = 0.0;
    float along = dot(normal, c.xyz);
    if (along != 0.0) {
        cosine = abs(along) / length(c.xyz);
    }

    vec2 major = vec2(1.0, 0.0);
    vec3 majorAxis = normalizedOrZero(cross(normal, c.xyz));
    if (majorAxis != vec3(0.0)) {
        vec2 screenAxis = transformedAxis(gl_ProjectionMatrix, c.xyz, majorAxis).xy;
        // An axis that projects to a point keeps the horizontal default.
        if (dot(screenAxis, screenAxis) > 0.0) {
            major = normalize(screenAxis);
        }
    }
    vec2 minor = vec2(-major.y * cosine, major.x * cosine);

    vec2 pixel = 1.0 / viewportSize;
    float size = gl_in[0].gl_PointSize;
    major = atLeastOnePixel(major * pixel * size, pixel);
    minor = atLeastOnePixel(minor * pixel * size, pixel);

    emitCorner(s, major + minor, vec2(1.0, 1.0));
    emitCorner(s, major - minor, vec2(1.0, -1.0));
    emitCorner(s, -major + minor, vec2(-1.0, 1.0));
    emitCorner(s, -major - minor, vec2(-1.0, -1.0));
    EndPrimitive();
}
