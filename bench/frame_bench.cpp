// What one frame costs on this driver: render_scene for each image, in the
// 600x900 frame of a hidden window, until the driver has finished it
// (glFinish), as the viewer's start-up leaves the context.

#include "GlShaderMgr.h"
#include "hidden_window.h"
#include "viewer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void draw_image(benchmark::State& state) {
    const int image = static_cast<int>(state.range(0));
    // The state the image is drawn in when the space bar reaches it.
    for (int before = 0; before < image; ++before) {
        currentImage = before;
        render_scene();
    }
    currentImage = image;
    for (auto _ : state) {
        render_scene();
        glFinish();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    if (open_hidden_window(error) == nullptr) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 1;
    }
    set_render_state();
    setup_geometry();
    GlShaderMgr::LoadShaderSource(kShaderFileName);
    build_shader_programs();
    GlShaderMgr::FinishLoadShaders();
    if (shaderProgram == 0 || shaderProgramBright == 0) {
        std::fprintf(stderr, "frame_bench: the programs could not be built from %s\n",
                     kShaderFileName);
        return 1;
    }
    benchmark::RegisterBenchmark("render_scene", draw_image)
        ->DenseRange(0, kImageCount - 1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    glfwTerminate();
    return 0;
}
