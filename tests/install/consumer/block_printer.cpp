#include "block_printer.h"

// Both forms of the include find the installed header.
#include "GlShaderMgr.h"
#include <GlShaderMgr.h>

#include <cstdio>

bool print_blocks(const char* path) {
    if (!GlShaderMgr::LoadShaderSource(path))
        return false;
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
        std::printf("%s %s\n", GlShaderMgr::shaderTypeNames[info.typeIndex].c_str(),
                    info.shaderName.c_str());
    return true;
}
