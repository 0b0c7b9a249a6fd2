// Prints the blocks of a shader source file, one "TYPE NAME" line each.
// Its users see nothing of the shader manager that does the reading.
#ifndef BLOCK_PRINTER_H
#define BLOCK_PRINTER_H

// Returns false when the file cannot be read as blocks.
bool print_blocks(const char* path);

#endif
