#beginglsl VertexShaderÄ v
