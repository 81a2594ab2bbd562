#version 130

// A text texture on a quad in world space; t runs downwards in the texture, as the text's rows do.

uniform mat4 WVP;

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 texCoord;

void main()
{
    gl_Position = WVP * vec4(vertexIn, 1.0);
    texCoord = vec2(texCoordIn.x, 1.0 - texCoordIn.y);
}
