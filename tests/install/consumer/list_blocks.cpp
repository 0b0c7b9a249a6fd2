// Lists the blocks of a shader source file, read with the installed manager.
#include "block_printer.h"

int main(int argc, char** argv) {
    return argc == 2 && print_blocks(argv[1]) ? 0 : 1;
}
