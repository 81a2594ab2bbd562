// Icons with their own texture coordinates.

attribute vec2 uvCoords;
varying vec2 uvCoordsOut;

void main()
{
    uvCoordsOut = uvCoords;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
