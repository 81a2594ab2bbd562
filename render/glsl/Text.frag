// Text drawn through GDI into a texture, yellow on blue: with brightness 1 the coverage is the
// green channel (1 on text, 0 on the background), with brightness 0 it is 1 - max(red, alpha);
// values between blend the two.

varying vec2 texCoord;

uniform vec4 textColor;
uniform float brightnessUniform;
uniform sampler2D tex;

void main()
{
    vec4 t = texture2D(tex, texCoord);
    float coverage = mix(1.0 - max(t.r, t.a), t.g, brightnessUniform);
    gl_FragColor = vec4(textColor.rgb, textColor.a * coverage);
}
