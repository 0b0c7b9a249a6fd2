// When a live window draws: a frame only when its picture can have changed,
// never while nobody can see it, and never sooner than the display shows
// frames, whatever events come:
//
//     const FramePlan plan = plan_frame(now, lastFrame, 1.0 / refreshRate,
//                                       changed || moving, shown);
//     if (plan.draw)
//         draw();                                  // and lastFrame = now
//     else if (plan.wait == kWaitForEvents)
//         glfwWaitEvents();
//     else
//         glfwWaitEventsTimeout(plan.wait);        // then plan again
//
// Pure arithmetic on the times given, for any clock in seconds.

#ifndef VANTOREL_FRAME_PLAN_H
#define VANTOREL_FRAME_PLAN_H

// A wait with no end but the next event.
const double kWaitForEvents = -1.0;

struct FramePlan {
    bool draw = false;
    // When not drawing: seconds to wait for events before planning again,
    // or kWaitForEvents.
    double wait = kWaitForEvents;
};

// `now` and `lastFrame` (when the last frame was drawn; anything at least
// `interval` before `now` when none was) on one clock; `interval`, the
// least time between two frames; `wanted`, whether the picture may differ
// from the last frame (something it shows changed, or it moves by itself);
// `shown`, whether the window can be seen (neither iconified nor unmapped).
FramePlan plan_frame(double now, double lastFrame, double interval, bool wanted, bool shown);

#endif
