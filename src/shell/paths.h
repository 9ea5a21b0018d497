#pragma once

#include <QString>

// Process-wide path caches. Filled on first use (appPath on every call of
// setAppPathFromExecutable) and never cleared while the application runs.
extern QString appPath;
extern QString applicationSupportPath;
extern QString iniFilePath;
extern QString logFilePath;
extern QString templatesPath;

void setAppPathFromExecutable(const QString& path);
QString getAppPath();
QString getApplicationSupportPath();
QString getIniFilePath();
QString getLogFilePath();
QString getTemplateDir();
QString getUtilitiesDir();
QString getFirmwareDir();

// Tests start each case from empty caches.
void clearPathCaches();
