#pragma once
// A faster clock for simulated runs: the link's tick and the program's pauses run N times
// faster, so commands' timeouts and give-ups come N times sooner. N is 1 in every normal run.
#include <cstdint>

void SetTimeScale(unsigned scale);
unsigned TimeScale();
// The system tick, sped up by the time scale (a TickSource for CBootLink).
uint32_t ScaledTickCount();
// Sleeps `ms` divided by the time scale.
void ScaledSleep(unsigned ms);
