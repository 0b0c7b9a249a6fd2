// Lists the blocks of a shader source file, read with the installed manager.
#include <GlShaderMgr.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 || !GlShaderMgr::LoadShaderSource(argv[1]))
        return 1;
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
        std::printf("%s %s\n", GlShaderMgr::shaderTypeNames[info.typeIndex].c_str(),
                    info.shaderName.c_str());
    return 0;
}
