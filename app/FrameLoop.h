// Frame pacing: the paint handler renders at most one frame per kFrameInterval.
#pragma once

#include <cstdint>

class CGLView;

// Shortest time between two rendered frames, in milliseconds: at most 100 frames a second.
constexpr int kFrameInterval = 10;

// In the endless walk, how long after the last frame newly made land that
// comes into view waits for a walking key's frame to show it, in milliseconds:
// three keys' time at 100 keys a second.
constexpr int kNewLandWait = 30;

// Decide whether the paint event arriving at tick `now` renders a frame. When it
// does, `lastFrameTick` becomes `now`; otherwise it keeps its value.
bool FrameDue(std::uint32_t now, std::uint32_t& lastFrameTick);

// Milliseconds from tick `now` until a paint renders the next frame: 0 when a
// paint at `now` would render one, as FrameDue decides. With another
// `interval`, the time until that long after the last frame, read alike.
std::uint32_t FrameWait(std::uint32_t now, std::uint32_t lastFrameTick,
                        int interval = kFrameInterval);

// Whether a frame may be drawn through the view: only once it is bound to a
// rendering context, which a failed start-up never creates.
bool CanRender(const CGLView& view);
