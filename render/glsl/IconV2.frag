// An icon tinted by a colour.

varying vec2 uvCoordsOut;

uniform sampler2D tex;
uniform vec4 color;
uniform float time; // not read

void main()
{
    gl_FragColor = color * texture2D(tex, uvCoordsOut);
}
