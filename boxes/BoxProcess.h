// What each box's process (orvenna-boxes, orvenna-sdl-box) does first: it
// must never outlive the program that started it, nor carry over what the
// program had set for itself.
#pragma once

#include <sys/types.h>

// The argument a box's process is started with: the program's process id,
// as the program writes it.
constexpr int kBoxParentArgument = 1;

// Ask the kernel to kill this process when its parent dies, and make sure
// the parent is still the program named on the command line (it may have
// died before the request was made); give SIGINT, SIGTERM and SIGHUP their
// default actions and unblock every signal. False when the program has gone
// or the command line names none: the process must end at once.
bool EnterBoxProcess(int argc, char** argv);

// The same, in a process the box's process has forked (SDL's box forks one):
// async-signal-safe, for a fork handler. `parent`: the forking process.
void TieToParent(pid_t parent);
