#pragma once

// How the console learns that it should stop: Ctrl+C or SIGTERM on POSIX
// systems; Ctrl+C, Ctrl+Break or the closing of its console window on
// Windows. What differs between the two is in Arret.cpp alone.

namespace corvide::console
{
// Called first thing in main(), before any thread starts: on POSIX systems
// the signals are then taken by the main thread alone, since every thread
// started later inherits their blocked mask.
void preparerArret();

// Returns once the user has asked the program to stop.
void attendreArret();

// Said once everything has stopped: on Windows, the closing of the window
// waits for it (a little while) before the system ends the process.
void arretTermine();
}  // namespace corvide::console
