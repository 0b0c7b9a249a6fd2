Vantorel's shaders
==================

This file holds every GLSL shader of the Vantorel viewer. The viewer reads it
from its working directory at start-up.

Only the text between a "#beginglsl TYPE NAME" line and the next "#endglsl"
line is GLSL; everything else, like this paragraph, is for the reader and is
ignored. TYPE is vertexshader, fragmentshader, geometryshader or codeblock;
NAME is how the program asks for the block, letter case included.

Inputs, the same in every vertex shader:
  location 0  the position, in the data rectangle 0 <= x <= 2, 0 <= y <= 3
              (two or three floats; a missing z arrives as 0)
  location 1  the colour, red, green and blue
No uniforms are used.

The data rectangle has the 2:3 shape of the 600x900 window, and the vertex
shaders stretch it over the whole viewport: clip x = x - 1, clip y = 2y/3 - 1.
So the data point (x, y) lands at pixel column 300x and row 900 - 300y,
counted from the top left of the window.


The default program: each corner's colour, blended across the primitive.
Images 0 to 8 are drawn with it.

#beginglsl vertexshader vertexShader_Vantorel
#version 330 core
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec3 vertColor;
out vec3 theColor;
void main()
{
    gl_Position = vec4(vertPos.x - 1.0, vertPos.y * (2.0 / 3.0) - 1.0, vertPos.z, 1.0);
    theColor = vertColor;
}
#endglsl

#beginglsl fragmentshader fragmentShader_Vantorel
#version 330 core
in vec3 theColor;
out vec4 FragColor;
void main()
{
    FragColor = vec4(theColor, 1.0);
}
#endglsl


The flat program: one colour per primitive, that of its provoking vertex
(the last one, by OpenGL's default), with no blending between corners.
It is built at start-up, but no image uses it.

#beginglsl vertexshader vertexShader_FlatVantorel
#version 330 core
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec3 vertColor;
flat out vec3 theFlatColor;
void main()
{
    gl_Position = vec4(vertPos.x - 1.0, vertPos.y * (2.0 / 3.0) - 1.0, vertPos.z, 1.0);
    theFlatColor = vertColor;
}
#endglsl

#beginglsl fragmentshader fragmentShader_FlatVantorel
#version 330 core
flat in vec3 theFlatColor;
out vec4 FragColor;
void main()
{
    FragColor = vec4(theFlatColor, 1.0);
}
#endglsl


The bright program: the default vertex shader with this fragment shader,
which scales every colour so that its strongest channel is full. Where the
corner colours blend inside the triangle (dull mixtures such as a third of
each), the colours come out clearly lighter. Image 9 is drawn with it.

#beginglsl fragmentshader fragmentShader_BrightColor
#version 330 core
in vec3 theColor;
out vec4 FragColor;
void main()
{
    float strongest = max(theColor.r, max(theColor.g, theColor.b));
    vec3 bright = strongest > 0.0 ? theColor / strongest : vec3(1.0);
    FragColor = vec4(bright, 1.0);
}
#endglsl
