#pragma once

#include <QString>
#include <QtGlobal>

struct AppScreen;

// Stamps every message, echoes it to standard error and appends it to the log file.
void AppMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void resetLog();
void logEnvironment(const QString& name, const QString& version, const AppScreen& screen);
