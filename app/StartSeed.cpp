// StartSeed: one program-wide setting, written only by the command line.
#include "app/StartSeed.h"

#include "platform/Platform.h"

namespace {
bool g_bChosen = false;
std::uint32_t g_nChosenSeed = 0;
}  // namespace

void ChooseStartSeed(std::uint32_t seed) {
    g_bChosen = true;
    g_nChosenSeed = seed;
}

std::uint32_t StartSeed() { return g_bChosen ? g_nChosenSeed : GetTickCount(); }
