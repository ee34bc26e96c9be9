#pragma once

class QCoreApplication;

namespace demo {

// The whole program: "serve" (the default) runs the server; the other
// commands manage its data folder. Returns the process's exit code.
int runProgram(QCoreApplication &app);

} // namespace demo
