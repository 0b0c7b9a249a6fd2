// The uniforms a live shader may read, set by the program that shows it:
//
//     uniform float u_time;       // seconds since the program started, paused with P
//     uniform vec2 u_resolution;  // the framebuffer's size in pixels
//     uniform vec2 u_mouse;       // the pointer in pixels, origin at the bottom left
//
// u_mouse is in the space of gl_FragCoord: the pointer at the window's top
// left corner is (0, height), at its bottom right corner (width, 0). A program that does not
// declare one of them, does not use it (the compiler leaves it out), or declares it with another
// type is given nothing for it:
//
//     const LiveUniforms uniforms = find_live_uniforms(program); // after each link
//     ...
//     LiveInputs inputs;
//     inputs.time = clock.seconds(glfwGetTime());
//     ...
//     set_live_uniforms(program, uniforms, inputs); // leaves `program` in use
//
// Whether a program uses u_time or u_mouse tells how often the window must be
// drawn: continuously, on pointer moves, or only when something changes.

#ifndef VANTOREL_LIVE_UNIFORMS_H
#define VANTOREL_LIVE_UNIFORMS_H

#include <GL/glew.h>

// Where a program keeps each uniform; -1 where it has none of that name and
// type among its active uniforms.
struct LiveUniforms {
    GLint time = -1;
    GLint resolution = -1;
    GLint mouse = -1;

    bool uses_time() const { return time != -1; }
    bool uses_mouse() const { return mouse != -1; }
};

// The values for one frame.
struct LiveInputs {
    float time = 0.0f;
    float resolution[2] = {0.0f, 0.0f};
    float mouse[2] = {0.0f, 0.0f};
};

// The active uniforms of `program` (0: none) that are live uniforms.
LiveUniforms find_live_uniforms(GLuint program);

// Sets those of `uniforms` that `program` has; makes `program` current when
// it has any. Does nothing for program 0.
void set_live_uniforms(GLuint program, const LiveUniforms& uniforms, const LiveInputs& inputs);

// The pointer, as the window library reports it (screen coordinates from the
// window's top left), in framebuffer pixels from the bottom left: the window
// is `windowWidth` x `windowHeight` in screen coordinates and its
// framebuffer `framebufferWidth` x `framebufferHeight` pixels.
void pointer_in_pixels(double x, double y, int windowWidth, int windowHeight, int framebufferWidth,
                       int framebufferHeight, float pixels[2]);

// Seconds since a start, that stand still while paused.
class LiveClock {
  public:
    // Starts at `now`, in seconds of any clock that only goes forward.
    explicit LiveClock(double now) : start_(now) {}
    // Seconds run, not counting the pauses.
    double seconds(double now) const { return (paused_ ? pausedAt_ : now) - start_; }
    bool paused() const { return paused_; }
    // Pauses, or runs on from where it was paused.
    void toggle_pause(double now);

  private:
    double start_;
    double pausedAt_ = 0.0;
    bool paused_ = false;
};

#endif
