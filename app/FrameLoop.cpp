// Frame pacing: which paint renders a frame, and how long until the next one may.
#include "app/FrameLoop.h"

#include "render/GLView.h"

bool FrameDue(std::uint32_t now, std::uint32_t& lastFrameTick) {
    // The difference is taken modulo 2^32 and read as signed, so a tick counter
    // that wrapped between two frames still gives the true, small elapsed time.
    const auto elapsed = static_cast<std::int32_t>(now - lastFrameTick);
    // A negative elapsed time means the last frame lies more than 2^31 ms back:
    // the counter had already passed 2^31 when the first paint found
    // lastFrameTick still 0, or the window stayed minimised for over 24 days.
    // Waiting for the difference to turn positive again would freeze the view
    // for weeks, so such a paint renders at once.
    if (elapsed >= 0 && elapsed < kFrameInterval) return false;
    lastFrameTick = now;
    return true;
}

std::uint32_t FrameWait(std::uint32_t now, std::uint32_t lastFrameTick, int interval) {
    const auto elapsed = static_cast<std::int32_t>(now - lastFrameTick);
    if (elapsed >= 0 && elapsed < interval) return static_cast<std::uint32_t>(interval - elapsed);
    return 0;
}

bool CanRender(const CGLView& view) { return view.m_hRC != nullptr; }
