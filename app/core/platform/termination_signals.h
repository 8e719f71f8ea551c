#pragma once
// The system's request to end the program (SIGTERM, SIGINT, SIGHUP: a logout, `kill`, a
// closed terminal) ends the program's event loops instead of the process at once, so its
// quit path runs and every child it started ends with it, the children they started too.
// A second request while the first is being handled ends the process as the signal
// would. Linux; elsewhere nothing (Windows ends the job object with the program).
namespace platform {

// Call once, from the main thread, with the application object made.
void quitOnTerminationSignals();

} // namespace platform
