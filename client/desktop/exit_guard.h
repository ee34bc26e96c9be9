#pragma once

#include <chrono>

namespace varn {

// Quitting must end the process, whatever is left behind: a renderer's
// threads that never finish their teardown, a library that hangs as it is
// unloaded. Called once the event loop has ended: from then on the process
// ends with exitCode within limit, even if the destructors that still run
// never return. On Windows the process ends as soon as main's own objects
// are gone, without waiting for the libraries' unloading.
void leaveWithin(int exitCode, std::chrono::milliseconds limit);

} // namespace varn
