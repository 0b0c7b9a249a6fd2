#beginglsl vertexshader a
text
  #beginglsl nonsense a
