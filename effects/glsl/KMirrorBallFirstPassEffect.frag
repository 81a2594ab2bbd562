#version 330

// The first pass of the multi-pass mirror balls: the panorama (pure black, where the panorama
// has no data, shows as grey 0.7) into the first output; the same brightened, with the ball's
// identifier as alpha, into the second.

uniform float ID;
uniform float BrightScale;
uniform sampler2D MirrorBallTexture;

in vec2 texCoord;

layout(location = 0) out vec4 ballColor;
layout(location = 1) out vec4 brightColor;

void main()
{
    vec4 texel = texture(MirrorBallTexture, texCoord);
    bool empty = texel.r == 0.0 && texel.g == 0.0 && texel.b == 0.0;
    ballColor = empty ? vec4(0.7, 0.7, 0.7, 1.0) : vec4(texel.rgb, 1.0);
    brightColor = vec4(ballColor.rgb * BrightScale, ID);
}
