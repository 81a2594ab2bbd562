#version 130

// The image cross-fade: each image is the mean of ten samples ever closer to the centre (a zoom
// blur whose reach is its strength; 0 samples one texel ten times), then the two are mixed by
// their blend factors.

uniform sampler2D FadeInTexture;
uniform sampler2D FadeOutTexture;
uniform float BlurStrengthIn;
uniform float BlurStrengthOut;
uniform float BlendFactorIn;
uniform float BlendFactorOut;

in vec2 centredTexCoord;

vec4 zoomBlurred(sampler2D image, float strength)
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 10; ++i) {
        sum += texture(image, centredTexCoord * (1.0 - strength * float(i) / 9.0) + vec2(0.5, 0.5));
    }
    return sum / 10.0;
}

void main()
{
    vec4 colorIn = zoomBlurred(FadeInTexture, BlurStrengthIn);
    vec4 colorOut = zoomBlurred(FadeOutTexture, BlurStrengthOut);
    vec4 mixed = clamp(BlendFactorIn * colorIn + BlendFactorOut * colorOut, 0.0, 1.0);
    gl_FragColor = vec4(mixed.rgb, 1.0);
}
