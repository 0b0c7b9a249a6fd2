#beginglsl vertexshader vs
line one
#endglsl
