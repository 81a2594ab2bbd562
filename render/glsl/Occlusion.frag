// Occluder quads: the occluder's mask cuts the quad to its shape.

uniform sampler2D tex;

void main()
{
    if (texture2D(tex, gl_TexCoord[0].st).r < 0.5) {
        discard;
    }
    gl_FragData[0] = gl_Color;
}
