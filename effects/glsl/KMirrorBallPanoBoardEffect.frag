#version 130

// The pano board: the panorama's texel.

uniform sampler2D MirrorBallTexture;

in vec2 texCoord;

void main()
{
    gl_FragColor = texture(MirrorBallTexture, texCoord);
}
