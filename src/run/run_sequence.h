// The fixed order of a run: load the library, connect, read the parameters,
// open the log, log until Ctrl+C, end in order.
#pragma once

// The banner printed first.
extern const char kBanner[];
// Pause after a fatal message, so that it can be read before the window closes.
const unsigned kFatalPauseMs = 2000;

// 0 after an orderly stop, -1 on a fatal exit.
int RunLogger();
