#pragma once

// The CSV files of the controller's downloads, read back for matching: each file is one logging period.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

enum SensorValue { Depth, Temperature, Heading, Roll, Pitch, SensorValueCount };
using SensorValues = std::array<double, SensorValueCount>; // NaN for a value not logged

struct LoggedDataset {
    int number = 0;       // in its period, as the Number column counts
    int id = 0;           // in the controller's memory
    qint64 timestamp = 0; // seconds since 1970 UTC
    char type = 0;        // 'v' video start, 'p' timelapse photo, 0 otherwise
    SensorValues values{};
    QByteArray line; // as the file holds it, line end included
};

struct LoggingPeriod {
    QString csvPath;
    QVector<LoggedDataset> datasets; // in time order
};

struct SensorLog {
    QVector<LoggingPeriod> periods;
    QStringList problems; // files that could not be read, lines that are no dataset
};

// The first line of the download's CSV files, line end included.
QByteArray sensorCsvHeader();

// Every download CSV file in folder and below it, in path order. Files that are not the download's (another header)
// are passed over; the sensor files a match writes are never read as downloads. A value outside what the sensors
// can log counts as not logged, and so do all five of a record that holds only zeros.
SensorLog readSensorLog(const QString& folder);
// Whether folder itself holds a CSV file that readSensorLog would read (by its name, not its contents): what the
// window asks before it offers the sensor match, so it lists one folder and never walks a tree.
bool holdsSensorCsv(const QString& folder);
LoggingPeriod readLoggingPeriod(const QString& path, QStringList* problems);

// The values at dataset index of period: its own where it logged them, else each one linearly between the nearest
// datasets before and after that logged it (heading the short way round), or the one side's value. interpolated
// tells whether any value came from elsewhere.
SensorValues valuesAt(const LoggingPeriod& period, int index, bool* interpolated);
