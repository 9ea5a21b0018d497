#pragma once

#include <QString>
#include <QtGlobal>

struct AppScreen;

// Stamps every message, echoes it to standard error and appends it to the log file.
void AppMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The command line keeps standard error for its own reports: without the echo, messages go to
// the log file only.
void setLogEcho(bool echo);
void resetLog();
void logEnvironment(const QString& name, const QString& version, const AppScreen& screen);
