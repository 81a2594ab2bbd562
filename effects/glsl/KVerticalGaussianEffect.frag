#version 330

// The vertical pass of the Gaussian blur.

#include "KGaussianBlur.glsl"

// One texel along y, in texture coordinates.
uniform float PixelSizeY;

void main()
{
    fragColor = gaussianBlurred(vec2(0.0, PixelSizeY));
}
