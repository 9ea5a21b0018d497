#pragma once

// The controller tasks behind the Settings and Copy Data tabs. Each runs on the
// caller's thread with a link object the caller created there, and reports
// every step as (from, to, value, text, outcome): value below to means still busy. The outcome, decided here, is
// Running for a step, Failed also for an error the task goes on after, Refused when the task could not start (a
// port that does not open, a refused input) and Partial when a stop ended it.

#include "outcome.h"
#include "pmvxconfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class PMVXComms;

using ProgressCallback = std::function<void(int from, int to, int value, const QString& text, Outcome outcome)>;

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
// Whether the datasets in the controller may be erased, and the text that tells it.
struct EraseSafety {
    bool safe = false;
    QString text;
};
// Asked with the controller's dataset count (-1 when it could not be counted).
using EraseSafetyCheck = std::function<EraseSafety(qint64 count)>;

// With a check, the datasets are counted first and erased only when the check finds them safe, or with force.
void eraseMemoryTask(PMVXComms& link, const QString& port, const ProgressCallback& progress,
                     const EraseSafetyCheck& check = {}, bool force = false);
// Opens the port, counts the datasets and returns what check says of them; not safe, with the reason, when the
// controller cannot be asked.
EraseSafety eraseSafetyTask(PMVXComms& link, const QString& port, const EraseSafetyCheck& check);
// True when the port opened, so the off command was tried (whatever its result).
bool turnOffTask(PMVXComms& link, const QString& port, const ProgressCallback& progress);

// "marovex360_<start>.csv" or "marovex360_<project>_<start>.csv"; index > 0 gives the
// numbered name "..._<start>-<index>.csv" used when the plain name is taken.
QString csvFileName(const QString& projectName, const QDateTime& start, int index = 0);

// One CSV file of a download: written now, or already in the folder with the same content.
struct CsvPeriodFile {
    QString path;
    quint64 xxh64 = 0;
    bool alreadyThere = false;
    qint32 firstNumber = 0; // the period's start record
    qint32 lastNumber = 0;
    qint64 firstTime = 0; // controller clock, seconds since 1970 UTC
    qint64 lastTime = 0;
};

struct CsvWriteResult {
    int files = 0;     // files created
    QStringList paths; // their paths, in order
    QString error;     // first write failure, empty when every file was written whole
    int rows = 0;      // data rows in the files created
    // Every logging period kept, in order: created, or found with the same content ("Already downloaded").
    QVector<CsvPeriodFile> periods;
    int arrivedDatasets = 0;           // the lines that are datasets
    int keptDatasets = 0;              // the datasets in the periods kept, their start records included
    int periodsBegun = 0;              // start records among the datasets
    QVector<qint32> incompletePeriods; // the start records' numbers of the periods not written
    // "Dataset %1 has a time the controller cannot have: %2", one per dataset left out for it.
    QStringList timeErrors;
};

// Splits dataset lines into one CSV file per logging period (each opened by a start record) in targetDir.
// Only complete periods are written: every dataset from the start record to the next one's, and for the last
// period every dataset up to the announced count of a dump that ended with its end marker (ended). With
// announced < 0 the lines are taken as the whole dump. Never replaces a file: a taken name gets the next free
// number, unless the file there holds the same content, which is kept as it is. Lines before the first start
// record are not written.
CsvWriteResult writeCsvFiles(const QStringList& lines, const QString& targetDir, const QString& projectName,
                             qint64 announced = -1, bool ended = true);

// Called with the CSV files of a download once all of them are on the device, before the final report.
using CsvFilesCallback = std::function<void(const QStringList& paths)>;

// A download in which every announced dataset is in a CSV file, as the support folder's record keeps it.
struct CompleteDownload {
    QString port;
    QString folder;
    qint64 datasets = 0;
    QVector<CsvPeriodFile> files;
};
// Called before the final report of a complete download; returns an empty text, or why it was not recorded.
using CompleteDownloadCallback = std::function<QString(const CompleteDownload& download)>;

void downloadDataTask(PMVXComms& link, const QString& port, const QString& targetDir, const QString& projectName,
                      const ProgressCallback& progress, const CsvFilesCallback& filesWritten = {},
                      const CompleteDownloadCallback& completed = {});
