// RowBands: spreads the rows of a map over the machine's cores.
#pragma once

#include <cstdint>
#include <functional>

// Work on the rows first .. last - 1; called from several threads at once, on
// bands that never overlap.
using RowBandWork = std::function<void(std::int64_t first, std::int64_t last)>;

// Threads a synthesis uses unless told otherwise: one per core the machine
// reports, and at least one.
int SynthesisThreads();

// Run `work` over bands that together cover rows 0 .. rows - 1 exactly once,
// on up to `threads` threads, the calling one among them (below 1 counts as 1).
// Returns when every band is done and no other thread is still in `work`; the
// helper threads then wait, parked, for the next call, and calls from several
// threads at once run one after the other. With one thread, or one row, the
// bands run in order on the calling thread.
void ForEachRowBand(std::int64_t rows, int threads, const RowBandWork& work);

// Start, beside the caller's work, the threads that ForEachRowBand on up to
// `threads` threads would start at its first call, so that the first call
// finds them waiting. Returns at once; a call that comes before they are all
// started waits for them.
void StartRowBandThreads(int threads = SynthesisThreads());

// End the helper threads, once the passes that need them are done: they are
// joined, and a later call of ForEachRowBand starts them again. Waits for a
// pass in progress, or for StartRowBandThreads' start, to finish first.
void StopRowBandThreads();
