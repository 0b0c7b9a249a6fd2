#beginglsl vertexshader vs
#version 330 core
void main() {}
#endglsl
