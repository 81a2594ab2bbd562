#version 330

// The final composite of the multi-pass mirror balls: the two images added.

uniform sampler2D QUADTexture1;
uniform sampler2D QUADTexture2;

in vec2 texCoord;

out vec4 fragColor;

void main()
{
    vec4 sum = clamp(texture(QUADTexture1, texCoord) + texture(QUADTexture2, texCoord), 0.0, 1.0);
    fragColor = vec4(sum.rgb, 1.0);
}
