#pragma once

// Logging periods as the download writes them: CSV lines made by the link's own
// Record, so these tests read exactly what the application writes.

#include "diveperiod.h"
#include "record.h"

#include <QFile>
#include <QString>
#include <QVector>

#include <cmath>

struct Dataset {
    qint64 runtime = 0;
    double depth = 0.0;
    double temperature = 20.0;
    char type = 0;
    double heading = 90.0;
};

// 2020-05-03 14:07:00 UTC, the start record's time of the fixture periods.
constexpr qint64 fixtureStart = 1588514820;

inline QByteArray diveCsvText(const QVector<Dataset>& rows, qint64 start = fixtureStart)
{
    QString text = Record::headingCSV();
    int number = 0;
    for (const Dataset& row : rows) {
        Record record;
        record.number = ++number;
        record.id = number + 1;
        record.startTimestamp = qint32(start);
        record.timestamp = qint32(start + row.runtime);
        record.datetime = QDateTime::fromSecsSinceEpoch(record.timestamp);
        record.type = row.type;
        record.depth = row.depth;
        record.temperature = row.temperature;
        record.heading = row.heading;
        record.roll = 1.5;
        record.pitch = -2.0;
        text += record.toCSV();
    }
    return text.toLatin1();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A dive of count datasets one second apart: down to maxDepth and back up, a little cooler below.
inline QVector<Dataset> diveDatasets(int count, double maxDepth = 20.0)
{
    QVector<Dataset> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double phase = count > 1 ? double(i) / (count - 1) : 0.0;
        const double depth = maxDepth * std::sin(phase * M_PI);
        rows.append({i + 1, depth, 24.0 - depth / 4.0, 0, double((i * 7) % 360)});
    }
    return rows;
}
