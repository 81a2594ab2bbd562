// A test pattern for three colour targets: red, green and blue at 0.9.

uniform sampler1D tex; // not read

void main()
{
    gl_FragData[0] = vec4(0.9, 0.0, 0.0, 1.0);
    gl_FragData[1] = vec4(0.0, 0.9, 0.0, 1.0);
    gl_FragData[2] = vec4(0.0, 0.0, 0.9, 1.0);
}
