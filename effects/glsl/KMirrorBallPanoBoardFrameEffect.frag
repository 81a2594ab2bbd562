#version 130

// The pano board's frame: one colour.

uniform vec4 FinalColor;

void main()
{
    gl_FragColor = FinalColor;
}
