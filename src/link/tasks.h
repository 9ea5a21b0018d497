#pragma once

// The controller tasks behind the Settings and Copy Data tabs. Each runs on the
// caller's thread with a link object the caller created there, and reports
// every step as (from, to, value, text): value below to means still busy.

#include "pmvxconfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class PMVXComms;

using ProgressCallback = std::function<void(int from, int to, int value, const QString& text)>;

// The controller's settings as the Settings tab shows them.
struct CameraSettings {
    QString firmware;
    QString battery; // charge label, see voltsToPercent
    QString date;    // controller clock, local "yyyy-MM-dd hh:mm:ss"
    int recLedOn = 0;
    double videoLoggingInterval = 0.0; // seconds
    int timelapseInterval = 0;         // whole seconds
    int timelapseTimeout = 0;          // minutes
    int e1FirmwareVersion = 0;
};

using SettingsCallback = std::function<void(const CameraSettings& settings)>;

// Charge label of a battery voltage; a voltage exactly on a bound takes the next row.
QString voltsToPercent(double volts);
CameraSettings cameraSettingsFromConfig(const PMVXConfig& config);
// The controller clock for a local "yyyy-MM-dd hh:mm:ss" text (the current time when it
// does not parse): the low 32 bits of the seconds since 1970 UTC.
quint32 controllerClockFromText(const QString& date, const QDateTime& now = QDateTime::currentDateTime());

void readSettingsTask(PMVXComms& link, const QString& port, const ProgressCallback& progress,
                      const SettingsCallback& settingsRead);
void saveSettingsTask(PMVXComms& link, const QString& port, const QString& date, const PMVXConfig& cfg,
                      const ProgressCallback& progress);
void resetSettingsTask(PMVXComms& link, const QString& port, const ProgressCallback& progress);
void eraseMemoryTask(PMVXComms& link, const QString& port, const ProgressCallback& progress);
// True when the port opened, so the off command was tried (whatever its result).
bool turnOffTask(PMVXComms& link, const QString& port, const ProgressCallback& progress);

// "marovex360_<start>.csv" or "marovex360_<project>_<start>.csv"; index > 0 gives the
// numbered name "..._<start>-<index>.csv" used when the plain name is taken.
QString csvFileName(const QString& projectName, const QDateTime& start, int index = 0);

struct CsvWriteResult {
    int files = 0;     // files created
    QStringList paths; // their paths, in order
    QString error;     // first write failure, empty when every file was written whole
};

// Splits dataset lines into one CSV file per logging period (each opened by a
// start record) in targetDir. Never replaces a file: a taken name gets the
// next free number. Lines before the first start record are not written.
CsvWriteResult writeCsvFiles(const QStringList& lines, const QString& targetDir, const QString& projectName);

// Called with the CSV files of a download once all of them are on the device, before the final report.
using CsvFilesCallback = std::function<void(const QStringList& paths)>;

void downloadDataTask(PMVXComms& link, const QString& port, const QString& targetDir, const QString& projectName,
                      const ProgressCallback& progress, const CsvFilesCallback& filesWritten = {});
