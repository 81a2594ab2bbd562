#version 330

// The horizontal pass of the Gaussian blur.

#include "KGaussianBlur.glsl"

// One texel along x, in texture coordinates.
uniform float PixelSizeX;

void main()
{
    fragColor = gaussianBlurred(vec2(PixelSizeX, 0.0));
}
