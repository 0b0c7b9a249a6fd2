#beginglsl vertexshader a
A
#endglsl
#beginglsl fragmentshader a
