#version 130

// Text textures are white on black with alpha 0, so the alpha comes from the red channel; + 0.2
// keeps the background faintly visible (the framebuffer clamps the text's 1.2).

uniform sampler2D textTexture;

in vec2 texCoord;

void main()
{
    vec4 texel = texture(textTexture, texCoord);
    gl_FragColor = vec4(texel.rgb, texel.r + 0.2);
}
