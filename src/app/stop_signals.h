#pragma once
#include "app/busy_flag.h"

// A run ended by the user or the system (Ctrl-C, kill, a closed terminal)
// stops as Stop does instead of dying where it stands: SIGINT, SIGTERM and
// SIGHUP clear `busy`'s running fact, so every long loop ends at its next
// test and every file being written is removed by its writer; whoever ran
// the loop then cleans up and ends. A second such signal ends the process at
// once, the way it would have without this, after removing the files kept
// for that (platform/abrupt_end.h): the spill file, a file being written.
//
// One flag at a time; null gives the signals back their default action
// (call it before the flag goes).
void StopOnSignals(BusyFlag* busy);

// The signal that stopped the run, or 0 while none came.
int StopSignal();
