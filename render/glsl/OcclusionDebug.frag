// Occluder quads drawn for inspection: the mask cuts the quad, the node's colour fills it.

uniform sampler2D tex;
uniform vec4 nodeColor;

void main()
{
    if (texture2D(tex, gl_TexCoord[0].st).r < 0.5) {
        discard;
    }
    gl_FragData[0] = nodeColor;
}
