#version 130

// The image cross-fade: a quad given in clip space; texture coordinates centred on the middle of
// the image, so that scaling them zooms about it.

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 centredTexCoord;

void main()
{
    gl_Position = vec4(vertexIn, 1.0);
    centredTexCoord = texCoordIn - vec2(0.5, 0.5);
}
