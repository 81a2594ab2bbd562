// Panorama faces, optionally tinted by the dominant axis of their direction so that the six cube
// faces can be told apart.

varying vec2 texCoord;
varying vec3 color;

uniform sampler2D tex0;
uniform int useCubeColors;

vec3 cubeTint(vec3 d)
{
    vec3 a = abs(d);
    // Ties go to x, then to z.
    if (a.x >= a.y && a.x >= a.z) {
        return d.x <= 0.0 ? vec3(1.0, 1.0, 0.5) : vec3(1.0, 0.5, 0.5);
    }
    if (a.z >= a.y && a.z >= a.x) {
        return d.z <= 0.0 ? vec3(0.5, 0.5, 1.0) : vec3(1.0, 0.5, 1.0);
    }
    return d.y <= 0.0 ? vec3(0.5, 1.0, 0.5) : vec3(0.5, 1.0, 1.0);
}

void main()
{
    vec4 base = texture2D(tex0, texCoord);
    if (useCubeColors == 1) {
        gl_FragColor = vec4(cubeTint(color), 1.0) * base;
    } else {
        gl_FragColor = base;
    }
}
