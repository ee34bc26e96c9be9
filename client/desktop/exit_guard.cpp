#include "desktop/exit_guard.h"

#include "base/log.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

std::atomic<int> exitCodeToLeaveWith{0};

// Every log line is written through at once, so nothing is lost here.
[[noreturn]] void endNow()
{
    const int code = exitCodeToLeaveWith.load();
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    std::_Exit(code);
}

} // namespace

namespace varn {

void leaveWithin(int exitCode, std::chrono::milliseconds limit)
{
    // The first call decides: the process is already on its way out.
    static std::atomic<bool> armed{false};
    if (armed.exchange(true))
        return;
    exitCodeToLeaveWith.store(exitCode);
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        endNow();
    }).detach();
#ifdef Q_OS_WIN
    // Runs once main has returned and its objects are gone, before the
    // process's exit unloads the libraries one by one: there a stuck thread
    // (Wine's and Mesa's renderers among them) held the process for ever.
    // Everything the client keeps is written by then (the preferences are
    // written at each change, the window's place as the loop ends).
    std::atexit([] {
        closeLogFile();
        endNow();
    });
#endif
}

} // namespace varn
