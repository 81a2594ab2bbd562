#version 330

// A plain copy; drawn into a smaller target, the texture's filter does the down-sampling.

uniform sampler2D QUADTexture;

in vec2 texCoord;

out vec4 fragColor;

void main()
{
    fragColor = texture(QUADTexture, texCoord);
}
