// A full-screen pass over the deferred targets: the quad's texture coordinate is passed on.

attribute vec2 texCoordIn;
varying vec2 texCoordOut;

void main()
{
    texCoordOut = texCoordIn;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
