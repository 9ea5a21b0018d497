#pragma once

#include <QString>

// The command line: "marovex360 COMMAND ..." runs one of the window's jobs without a window
// and returns the process's exit status (ExitStatus in jobs.h).
int runCommandLine(int argc, char** argv, const QString& appName, const QString& appVersion);

// Whether the arguments ask for the command line: the first is one of its commands or its own options (help,
// version, --json). Anything else (a toolkit option such as "-style Fusion", a file a launcher adds) is the
// window's.
bool isCommandLine(int argc, char** argv);
