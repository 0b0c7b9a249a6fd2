notes
	#endglsl
