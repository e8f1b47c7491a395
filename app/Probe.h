// Test-only timing probe. The probe build of the program (ORVENNA_PROBE) writes
// one line per event to stderr, "<event> <CLOCK_MONOTONIC milliseconds>", for the
// end-to-end tests to count frames and handled walking keys and to time the
// start-up. The shipped program compiles every call away and prints nothing.
#pragma once

#ifdef ORVENNA_PROBE
void ProbeEvent(const char* event);
#else
inline void ProbeEvent(const char*) {}
#endif
