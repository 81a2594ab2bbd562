// Preview points into the three targets of the preview's deferred target: colour, normal, and a
// material of (1, 1, 1, 1), which marks the pixel as a point-cloud pixel for the lighting pass.

varying vec4 normal_out;

void main()
{
    gl_FragData[0] = gl_Color;
    gl_FragData[1] = normal_out;
    gl_FragData[2] = vec4(1.0);
}
