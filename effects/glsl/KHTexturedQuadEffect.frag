#version 130

uniform sampler2D QUADTexture;

in vec2 texCoord;

void main()
{
    gl_FragColor = texture(QUADTexture, texCoord);
}
