#pragma once

#include <functional>

namespace veltrane {

// Lets SIGTERM, SIGINT and SIGHUP (a session that logs out, Ctrl+C in a terminal, a closed
// terminal) end the program the way closing its window does, instead of killing it with its
// routes still up. The handler only writes a byte to a pipe; `onSignal` then runs on the main
// loop, once per signal. Call once, after the application object exists. False when the pipe
// or the handlers could not be set up (the default actions then stay).
bool handleTerminationSignals(std::function<void()> onSignal);

} // namespace veltrane
