// Signals: SIGINT and SIGTERM, the program's one way of being told to stop,
// read from a descriptor (signalfd) by whoever waits for them: the window's
// event loop, a message box, the export's bands. No handler runs anywhere.
#pragma once

// Block SIGINT and SIGTERM in the calling thread, and so in every thread it
// starts afterwards, and return a descriptor that reads them (-1, with the
// signals left as they were, when the system will not give one). Call it first
// in main, before any thread exists. A signal ignored at the start stays
// ignored and unblocked. The descriptor is readable from the first signal on
// until TakeEndSignal reads it.
int BlockEndSignals();
// Whether a signal waits on the descriptor, without reading it.
bool EndSignalWaits(int signals);
// Read the signals that wait: the number of the last one read, 0 when none
// waited (or another thread read it first).
int TakeEndSignal(int signals);
