#include "frame_plan.h"

FramePlan plan_frame(double now, double lastFrame, double interval, bool wanted, bool shown) {
    FramePlan plan;
    // Nothing to draw, or no one to see it: the next event may change that
    // (a save, a key, the window shown again).
    if (!wanted || !shown)
        return plan;
    const double due = lastFrame + interval;
    if (now >= due)
        plan.draw = true;
    else
        plan.wait = due - now;
    return plan;
}
