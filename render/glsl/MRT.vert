// Position only.

void main()
{
    gl_Position = ftransform();
}
