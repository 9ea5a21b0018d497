#pragma once

// One logging period read back from the CSV file the download wrote for it.

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtNumeric>

// One dataset. A value no dive can hold is NaN, so the drawing leaves a gap instead of a spike.
struct DiveSample {
    qint64 runtime = 0;   // seconds since the period's start record
    qint64 timestamp = 0; // seconds since 1970 UTC
    int number = 0;
    char type = 0; // 'v' video start, 'p' timelapse photo, 0 otherwise
    double depth = qQNaN();
    double temperature = qQNaN();
    double heading = qQNaN();
    double roll = qQNaN();
    double pitch = qQNaN();
};

struct DivePeriod {
    QString csvPath;
    QDateTime start;             // the start record's time, local; invalid without datasets
    QVector<DiveSample> samples; // in runtime order
    int impossibleDepths = 0;
    int impossibleTemperatures = 0;
    int impossibleHeadings = 0;
    int skippedLines = 0; // lines that are no dataset (cut short, not numbers)

    int impossibleValues() const { return impossibleDepths + impossibleTemperatures + impossibleHeadings; }
    qint64 duration() const { return samples.isEmpty() ? 0 : samples.last().runtime; }
    double maxDepth() const; // NaN without a possible depth
    // "2020-05-03 14:07, 41 min, max 23.4 m"
    QString summary() const;
    // What the window and the picture show instead of a chart for fewer than two datasets.
    QString singleDatasetText() const;
};

// Shared between the job that reads the files and the window that shows them, never changed after reading.
using DivePeriodHandle = QSharedPointer<const DivePeriod>;
Q_DECLARE_METATYPE(DivePeriodHandle)

struct DiveCsvResult {
    DivePeriod period;
    QString error; // empty when the file was read
};

// The first line of every CSV file the download writes, without its line end.
QString diveCsvHeader();

// Reads a CSV file of ours; a file whose first line is not our header gives
// "Not a data file of this application: <name>". Impossible values and lines that
// are no dataset are counted in the period and logged.
DiveCsvResult readDiveCsv(const QString& path);

// The values of one dataset in a line, "-" for an impossible one.
QString diveSampleText(const DiveSample& sample);
// Runtime as "h:mm:ss", as divers read a dive's time.
QString runtimeText(qint64 seconds);
// A period's length as its list shows it: "20 s" under a minute, else whole minutes ("41 min").
QString periodLengthText(qint64 seconds);
// A time axis's tick: whole seconds ("20") on an axis whose step is under a minute, else "h:mm" ("0:40").
QString timeAxisText(double seconds, double step);
