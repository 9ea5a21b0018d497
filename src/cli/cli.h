#pragma once

#include <QString>

// The command line: "marovex360 COMMAND ..." runs one of the window's jobs without a window
// and returns the process's exit status (ExitStatus in jobs.h).
int runCommandLine(int argc, char** argv, const QString& appName, const QString& appVersion);
