/*
 * Finds which of a fixed set of uniforms a program uses, gives them one frame's values, and works
 * out some of those values: the pointer in pixels, the date, the running time and the button's
 * state. The locations found hold for one link of a program, so the search must run again after a
 * relink, before values are set. Only the clock and the click keep state between frames.
 */
#include "live_uniforms.h"

#include <string>
#include <vector>

namespace {

struct UniformName {
    const char* name;
    GLenum type;
    // A pointer to a member, so that one loop can fill whichever field the row names.
    GLint LiveUniforms::*location;
};
const UniformName kUniformNames[] = {
    {"u_time", GL_FLOAT, &LiveUniforms::time},
    {"u_resolution", GL_FLOAT_VEC2, &LiveUniforms::resolution},
    {"u_mouse", GL_FLOAT_VEC2, &LiveUniforms::mouse},
    {"u_frame", GL_INT, &LiveUniforms::frame},
    {"u_delta", GL_FLOAT, &LiveUniforms::delta},
    {"u_date", GL_FLOAT_VEC4, &LiveUniforms::date},
    {"u_click", GL_FLOAT_VEC4, &LiveUniforms::click},
};

} // namespace

LiveUniforms find_live_uniforms(GLuint program) {
    LiveUniforms uniforms;
    if (program == 0)
        return uniforms;
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // The length GL reports counts the ending null; the extra one keeps the buffer from being
    // empty when there are no active uniforms.
    std::vector<GLchar> name(static_cast<std::size_t>(longest) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        // The index `i` is not a location, so the location is asked for by name below.
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                           nullptr, &size, &type, name.data());
        for (const UniformName& wanted : kUniformNames) {
            // An array of them is no such uniform: its name ends in "[0]".
            if (type == wanted.type && size == 1 && std::string(name.data()) == wanted.name)
                uniforms.*wanted.location = glGetUniformLocation(program, wanted.name);
        }
    }
    return uniforms;
}

void set_live_uniforms(GLuint program, const LiveUniforms& uniforms, const LiveInputs& inputs) {
    if (program == 0 || !uniforms.any())
        return;
    // glUniform calls write to the program in use, so this must come first.
    glUseProgram(program);
    if (uniforms.time != -1)
        glUniform1f(uniforms.time, inputs.time);
    if (uniforms.resolution != -1)
        glUniform2fv(uniforms.resolution, 1, inputs.resolution);
    if (uniforms.mouse != -1)
        glUniform2fv(uniforms.mouse, 1, inputs.mouse);
    if (uniforms.frame != -1)
        glUniform1i(uniforms.frame, inputs.frame);
    if (uniforms.delta != -1)
        glUniform1f(uniforms.delta, inputs.delta);
    if (uniforms.date != -1)
        glUniform4fv(uniforms.date, 1, inputs.date);
    if (uniforms.click != -1)
        glUniform4fv(uniforms.click, 1, inputs.click);
}

void pointer_in_pixels(double x, double y, int windowWidth, int windowHeight, int framebufferWidth,
                       int framebufferHeight, float pixels[2]) {
    // On a screen scaled for high density, a screen coordinate is more than
    // one pixel.
    const double scaleX = windowWidth > 0 ? double(framebufferWidth) / windowWidth : 1.0;
    const double scaleY = windowHeight > 0 ? double(framebufferHeight) / windowHeight : 1.0;
    pixels[0] = static_cast<float>(x * scaleX);
    // Rows count upward here: y 150 in a window 600 high with a framebuffer of 1200 gives 1200 -
    // 150 * 2 = 900.
    pixels[1] = static_cast<float>(framebufferHeight - y * scaleY);
}

void LiveClock::toggle_pause(double now) {
    // Started at 0, paused at 10 and resumed at 15, the start becomes 5, so the clock goes on from
    // 10.
    if (paused_)
        start_ += now - pausedAt_; // the pause does not count
    else
        pausedAt_ = now;
    paused_ = !paused_;
}

void live_date(std::time_t seconds, double fraction, float date[4]) {
    std::tm local = {};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    date[0] = static_cast<float>(local.tm_year + 1900);
    date[1] = static_cast<float>(local.tm_mon + 1);
    date[2] = static_cast<float>(local.tm_mday);
    // 13:30:15 and a half gives (13 * 60 + 30) * 60 + 15.5 = 48615.5.
    date[3] =
        static_cast<float>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec + fraction);
}

void LiveClick::press(const float at[2]) {
    held_ = true;
    // Both places are set, so a press without a move has xy equal to zw.
    last_[0] = pressed_[0] = at[0];
    last_[1] = pressed_[1] = at[1];
}

void LiveClick::move(const float at[2]) {
    // Dropping these moves keeps xy where the last drag ended.
    if (!held_)
        return;
    last_[0] = at[0];
    last_[1] = at[1];
}

void LiveClick::release() {
    held_ = false;
}

void LiveClick::value(float click[4]) const {
    // The sign of zw tells whether the button is held now.
    const float sign = held_ ? 1.0f : -1.0f;
    click[0] = last_[0];
    click[1] = last_[1];
    // Pressed at (40, 30), dragged to (50, 35) and released, the value is (50, 35, -40, -30).
    click[2] = sign * pressed_[0];
    click[3] = sign * pressed_[1];
}
