/*
 * Reads the CSV files of the controller's downloads into logging periods and works out the sensor
 * values at one dataset of a period. readSensorLog collects the paths, readLoggingPeriod checks a
 * file's header and turns its lines into datasets sorted by time, and periods left empty are
 * dropped. A reading that is missing or out of range is stored as NaN. valuesAt later fills such
 * gaps from neighbouring datasets, so it depends on the time order set here.
 */
#include "sensorlog.h"

#include "regularfile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtNumeric>

#include <algorithm>
#include <cmath>

namespace {

const int columnCount = 11;
const qint64 headerReadLimit = 256;

// What the sensors can log: anything else is a missing or broken reading.
const double lowest[SensorValueCount] = {-1.0, -5.0, 0.0, -180.0, -180.0};
const double highest[SensorValueCount] = {400.0, 45.0, 360.0, 180.0, 180.0};

// Returns false when the line does not have eleven columns, whole numbers in columns 0, 1 and 3,
// and at most one character in column 5. The dataset may then be partly filled and must be
// dropped. A bad sensor value does not fail the line: it becomes NaN.
bool parseDataset(const QByteArray& line, LoggedDataset& dataset)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const QList<QByteArray> columns = text.split(',');
    if (columns.size() != columnCount)
        return false;
    bool number = false, id = false, stamp = false;
    dataset.number = columns[0].toInt(&number);
    dataset.id = columns[1].toInt(&id);
    dataset.timestamp = columns[3].toLongLong(&stamp);
    if (!number || !id || !stamp || columns[5].size() > 1)
        return false;
    dataset.type = (columns[5] == "v" || columns[5] == "p") ? columns[5][0] : '\0';
    bool allZero = true;
    for (int i = 0; i < SensorValueCount; ++i) {
        bool ok = false;
        const double value = columns[6 + i].toDouble(&ok);
        dataset.values[i] = (ok && std::isfinite(value) && value >= lowest[i] && value <= highest[i]) ? value : qQNaN();
        allZero = allZero && ok && value == 0.0;
    }
    // A record the controller wrote without sampling (an event mark) holds zeros: no sensor reads all five so.
    if (allZero)
        dataset.values.fill(qQNaN());
    dataset.line = line;
    return true;
}

// Interpolates one value, the heading round the circle. From 350 to 10 the turn is fmod(200, 360)
// - 180 = 20, so half way gives fmod(720, 360) = 0 and not 180.
double between(int value, double before, double after, double fraction)
{
    if (value == Heading) {
        double turn = std::fmod(after - before + 540.0, 360.0) - 180.0; // the short way, -180 to 180
        return std::fmod(before + fraction * turn + 360.0, 360.0);
    }
    return before + fraction * (after - before);
}

} // namespace

QByteArray sensorCsvHeader()
{
    return QByteArrayLiteral("Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch\r\n");
}

LoggingPeriod readLoggingPeriod(const QString& path, QStringList* problems)
{
    LoggingPeriod period;
    period.csvPath = path;
    const QString name = QFileInfo(path).fileName();
    // A pipe or device named like a CSV file is none of ours, and must not block the scan.
    QFile file;
    QString reason;
    if (!openRegularFile(file, path, &reason)) {
        problems->append(QFileInfo::exists(path) && !QFileInfo(path).isFile()
                             ? QStringLiteral("Not a data file of this application: %1").arg(name)
                             : QStringLiteral("Could not open %1: %2").arg(name, reason));
        return period;
    }
    // The length limit keeps a file without line ends from being read whole here; a longer first
    // line comes back cut and fails the comparison.
    QByteArray header = file.readLine(headerReadLimit);
    if (header.startsWith("\xEF\xBB\xBF"))
        header.remove(0, 3);
    if (header.trimmed() != sensorCsvHeader().trimmed())
        return period;
    int skipped = 0;
    while (!file.atEnd()) {
        LoggedDataset dataset;
        const QByteArray line = file.readLine();
        if (line.trimmed().isEmpty())
            continue;
        if (parseDataset(line, dataset))
            period.datasets.append(dataset);
        else
            ++skipped;
    }
    // Datasets read before the error stay in the period.
    if (file.error() != QFileDevice::NoError)
        problems->append(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
    if (skipped > 0)
        problems->append(QStringLiteral("%1: %2 lines are no dataset and were skipped").arg(name).arg(skipped));
    // Stable, so datasets of the same second keep the order of the file.
    std::stable_sort(period.datasets.begin(), period.datasets.end(),
                     [](const LoggedDataset& a, const LoggedDataset& b) { return a.timestamp < b.timestamp; });
    return period;
}

namespace {

// The sensor files a match writes beside the takes are never read as downloads.
bool isDownloadCsvName(const QString& path)
{
    return !path.endsWith(QLatin1String("_sensors.csv"));
}

} // namespace

bool holdsSensorCsv(const QString& folder)
{
    // An empty path would stand for the current directory.
    if (folder.isEmpty())
        return false;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files);
    while (it.hasNext()) {
        if (isDownloadCsvName(it.next()))
            return true;
    }
    return false;
}

SensorLog readSensorLog(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isDownloadCsvName(path))
            paths << path;
    }
    // The iterator promises no order; sorting gives the periods the same order on each run.
    paths.sort();
    SensorLog log;
    for (const QString& path : qAsConst(paths)) {
        LoggingPeriod period = readLoggingPeriod(path, &log.problems);
        if (!period.datasets.isEmpty())
            log.periods.append(period);
    }
    return log;
}

SensorValues valuesAt(const LoggingPeriod& period, int index, bool* interpolated)
{
    const QVector<LoggedDataset>& datasets = period.datasets;
    SensorValues values = datasets[index].values;
    *interpolated = false;
    for (int v = 0; v < SensorValueCount; ++v) {
        if (!std::isnan(values[v]))
            continue;
        // The search looks at the logged datasets and not at the values filled in here, so no
        // estimate feeds another.
        int before = index - 1, after = index + 1;
        while (before >= 0 && std::isnan(datasets[before].values[v]))
            --before;
        while (after < datasets.size() && std::isnan(datasets[after].values[v]))
            ++after;
        const bool hasBefore = before >= 0, hasAfter = after < datasets.size();
        if (!hasBefore && !hasAfter)
            continue;
        *interpolated = true;
        if (!hasBefore || !hasAfter) {
            values[v] = datasets[hasBefore ? before : after].values[v];
            continue;
        }
        const LoggedDataset& a = datasets[before];
        const LoggedDataset& b = datasets[after];
        const qint64 span = b.timestamp - a.timestamp;
        // With timestamps 100 and 110 around a dataset at 104 the fraction is 0.4. Equal
        // timestamps would divide by zero, so the middle is taken.
        const double fraction = span > 0 ? double(datasets[index].timestamp - a.timestamp) / double(span) : 0.5;
        values[v] = between(v, a.values[v], b.values[v], fraction);
    }
    return values;
}
