// The uniforms a live shader may read, set by the program that shows it:
//
//     uniform float u_time;       // seconds since the program started, paused with P
//     uniform vec2 u_resolution;  // the framebuffer's size in pixels
//     uniform vec2 u_mouse;       // the pointer in pixels, origin at the bottom left
//     uniform int u_frame;        // frames drawn while time ran, from 0
//     uniform float u_delta;      // seconds of u_time since the frame before
//     uniform vec4 u_date;        // year, month (1-12), day, seconds since local midnight
//     uniform vec4 u_click;       // the left button: xy where the pointer is while it
//                                 // is held, else where it last was while held; zw
//                                 // where it was pressed, negated once released
//
// u_mouse and u_click are in the space of gl_FragCoord: the pointer at the
// window's top left corner is (0, height), at its bottom right corner
// (width, 0). A program that does not declare one of them, does not use it
// (the compiler leaves it out), or declares it with another type is given
// nothing for it:
//
//     const LiveUniforms uniforms = find_live_uniforms(program); // after each link
//     ...
//     LiveInputs inputs;
//     inputs.time = clock.seconds(glfwGetTime());
//     ...
//     set_live_uniforms(program, uniforms, inputs); // leaves `program` in use
//
// Which of them a program uses tells how often the window must be drawn:
// continuously while one that moves with time is used and time runs, at
// pointer moves while it follows the pointer, else only when something
// changes.

#ifndef VANTOREL_LIVE_UNIFORMS_H
#define VANTOREL_LIVE_UNIFORMS_H

#include <GL/glew.h>

#include <ctime>

// Where a program keeps each uniform; -1 where it has none of that name and
// type among its active uniforms.
struct LiveUniforms {
    GLint time = -1;
    GLint resolution = -1;
    GLint mouse = -1;
    GLint frame = -1;
    GLint delta = -1;
    GLint date = -1;
    GLint click = -1;

    bool uses_time() const { return time != -1; }
    bool uses_mouse() const { return mouse != -1; }
    // Whether what the program draws changes by itself as time runs: it
    // reads u_time, u_frame, u_delta or u_date.
    bool moves_with_time() const { return time != -1 || frame != -1 || delta != -1 || date != -1; }
    // Whether it changes when the pointer moves: it reads u_mouse or u_click.
    bool follows_pointer() const { return mouse != -1 || click != -1; }
    bool any() const { return moves_with_time() || follows_pointer() || resolution != -1; }
};

// The values for one frame.
struct LiveInputs {
    float time = 0.0f;
    float resolution[2] = {0.0f, 0.0f};
    float mouse[2] = {0.0f, 0.0f};
    int frame = 0;
    float delta = 0.0f;
    float date[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float click[4] = {0.0f, 0.0f, 0.0f, 0.0f};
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

// u_date for the moment `seconds` (since 1970, as std::time counts them)
// and `fraction` of a second after it, in the local time zone: year, month
// from 1 to 12, day of the month, and seconds since the local midnight with
// the fraction.
void live_date(std::time_t seconds, double fraction, float date[4]);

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

// The left button's state as u_click gives it, from the pointer's moves and
// the button's presses and releases, each at the pointer's place in pixels
// (pointer_in_pixels). Before the first press it is (0, 0, 0, 0).
class LiveClick {
  public:
    void press(const float at[2]);
    void move(const float at[2]); // where the pointer is now; counts while held
    void release();
    bool held() const { return held_; }
    void value(float click[4]) const;

  private:
    bool held_ = false;
    float last_[2] = {0.0f, 0.0f};
    float pressed_[2] = {0.0f, 0.0f};
};

#endif
