// One pass of the separable Gaussian blur, along `pixelStep` (one texel along x or y).
//
// halfBlur = FilterWidth / 2 centres the taps on the texel; the deviation (halfBlur x 0.35)^2
// makes the kernel fall off well within the filter width; FilterStrength 0 is the full kernel,
// values towards 1 flatten it. At most 20 taps are taken whatever FilterWidth says.

uniform sampler2D QUADTexture;
uniform int FilterWidth;
uniform float FilterWidthScale;
uniform float FilterStrength;

in vec2 texCoord;

out vec4 fragColor;

float gaussian(float x, float deviation)
{
    return (1.0 / sqrt(2.0 * 3.141592 * deviation)) * exp(-(x * x) / (2.0 * deviation));
}

vec4 gaussianBlurred(vec2 pixelStep)
{
    float halfBlur = float(FilterWidth) * 0.5;
    float deviation = (halfBlur * 0.35) * (halfBlur * 0.35);
    float strength = 1.0 - FilterStrength;
    vec4 colour = vec4(0.0, 0.0, 0.0, 1.0);
    for (int i = 0; i < 20; ++i) {
        if (i >= FilterWidth) {
            break;
        }
        float offset = float(i) - halfBlur;
        colour += texture(QUADTexture, texCoord + pixelStep * (offset * FilterWidthScale)) *
                  gaussian(offset * strength, deviation);
    }
    return vec4(clamp(colour, 0.0, 1.0).rgb, 1.0);
}
