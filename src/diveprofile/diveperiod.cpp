/*
 * Reads one logging period back from its CSV file and turns its values into the texts shown for
 * it. readDiveCsv opens the file, requires the exact header, parses line by line, replaces
 * impossible values by NaN, then sorts the samples and works out the start time. That order
 * matters, since the length and the start are taken from the last and first sample. NaN is the one
 * mark for a missing value: the maximum depth skips it and the texts print it as "-". Lines that
 * don't parse are counted and skipped, while a file that can't be opened, recognised or read to
 * its end sets the error.
 */
#include "diveperiod.h"

#include "regularfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// Must match the number of names in diveCsvHeader(); parseSample picks its values by their
// position in that order.
const int columnCount = 11;
// The header is far shorter: a longer first line is not ours and is not read whole.
const qint64 headerReadLimit = 256;

// Both limits belong to the range; NaN and infinities are outside every range.
bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Replaces a value no dive can hold by NaN and counts it.
void keepPossible(double& value, double low, double high, int& impossible)
{
    if (!within(value, low, high)) {
        value = qQNaN();
        ++impossible;
    }
}

// An impossible value shows as "-", without its unit.
QString number(double value, int decimals, const QString& unit)
{
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals) + unit;
}

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Fails on a wrong column count, a type longer than one character or any number that doesn't
// parse, an empty one included. Columns 1 and 2, the id and the readable date, are not looked at.
bool parseSample(const QByteArray& line, DiveSample& sample)
{
    const QList<QByteArray> columns = line.split(',');
    if (columns.size() != columnCount)
        return false;
    bool ok[8] = {};
    sample.number = columns[0].toInt(&ok[0]);
    sample.timestamp = columns[3].toLongLong(&ok[1]);
    sample.runtime = columns[4].toLongLong(&ok[2]);
    const QByteArray& type = columns[5];
    if (type.size() > 1)
        return false;
    // An empty type or another single character is still a valid dataset, just without a mark.
    sample.type = (type == "v" || type == "p") ? type[0] : '\0';
    double* values[] = {&sample.depth, &sample.temperature, &sample.heading, &sample.roll, &sample.pitch};
    // Columns 6 to 10 go with ok[3] to ok[7]; the first three flags belong to number, timestamp
    // and runtime.
    for (int i = 0; i < 5; ++i)
        *values[i] = columns[6 + i].toDouble(&ok[3 + i]);
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; });
}

// A file without datasets still names its period: "..._20200503-140700.csv" or "...-140700-1.csv".
QString startFromFileName(const QString& path)
{
    // Captures the stamp only to the minute and requires "00" seconds: "20200503-140700-1.csv"
    // gives "20200503-1407". Without a match or with an impossible date, the file name itself is
    // returned.
    static const QRegularExpression stamp(QStringLiteral("(\\d{8}-\\d{4})00(-\\d+)?\\.csv$"));
    const QRegularExpressionMatch match = stamp.match(path);
    const QDateTime start =
        match.hasMatch() ? QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-hhmm")) : QDateTime();
    return start.isValid() ? start.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QFileInfo(path).fileName();
}

void logCounts(const DivePeriod& period)
{
    const QString name = QFileInfo(period.csvPath).fileName();
    if (period.impossibleValues() > 0)
        qInfo().noquote() << QStringLiteral("Profile %1: %2 impossible values drawn as gaps (%3 depth, %4 "
                                            "temperature, %5 heading)")
                                 .arg(name)
                                 .arg(period.impossibleValues())
                                 .arg(period.impossibleDepths)
                                 .arg(period.impossibleTemperatures)
                                 .arg(period.impossibleHeadings);
    if (period.skippedLines > 0)
        qWarning().noquote() << QStringLiteral("Profile %1: %2 lines are no dataset and were skipped")
                                    .arg(name)
                                    .arg(period.skippedLines);
}

} // namespace

double DivePeriod::maxDepth() const
{
    double deepest = qQNaN();
    for (const DiveSample& sample : samples) {
        // Comparing with NaN is false, so the negated test lets the first real depth replace the
        // initial NaN. Depths NaN, 3.0, 2.0, 5.5 give 5.5.
        if (!std::isnan(sample.depth) && !(sample.depth <= deepest))
            deepest = sample.depth;
    }
    return deepest;
}

QString DivePeriod::summary() const
{
    if (samples.isEmpty())
        return QStringLiteral("%1, no datasets").arg(startFromFileName(csvPath));
    const double deepest = maxDepth();
    const QString depth = std::isnan(deepest) ? QStringLiteral("no depth")
                                              : QStringLiteral("max %1 m").arg(QString::number(deepest, 'f', 1));
    return QStringLiteral("%1, %2, %3")
        .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm")), periodLengthText(duration()), depth);
}

QString DivePeriod::singleDatasetText() const
{
    if (samples.isEmpty())
        return QStringLiteral("No datasets in this period.");
    const DiveSample& only = samples.first();
    return QStringLiteral("One dataset, %1: %2")
        .arg(QDateTime::fromSecsSinceEpoch(only.timestamp).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
             diveSampleText(only));
}

QString diveCsvHeader()
{
    return QStringLiteral("Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch");
}

QString runtimeText(qint64 seconds)
{
    // The sign is taken off first, because division and remainder would otherwise carry it into
    // each field: -75 gives "-0:01:15".
    const qint64 magnitude = std::abs(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(seconds < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 3600)
        .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString periodLengthText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // Rounds to the nearest minute, so 89 s is "1 min" and 90 s is "2 min".
    return QStringLiteral("%1 min").arg(qRound64(seconds / 60.0));
}

QString timeAxisText(double seconds, double step)
{
    // Rounded before the division, so a tick at 2399.9999 s reads "0:40" and not "0:39".
    const qint64 whole = qRound64(seconds);
    if (step < 60.0)
        return QString::number(whole);
    const qint64 minutes = whole / 60;
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString diveSampleText(const DiveSample& sample)
{
    const QString degrees = QStringLiteral("°");
    QString text =
        QStringLiteral("depth %1, temperature %2, heading %3, roll %4, pitch %5")
            .arg(number(sample.depth, 1, QStringLiteral(" m")), number(sample.temperature, 1, QStringLiteral(" °C")),
                 number(sample.heading, 0, degrees), number(sample.roll, 1, degrees), number(sample.pitch, 1, degrees));
    if (sample.type == 'v')
        text += QStringLiteral(", video start");
    else if (sample.type == 'p')
        text += QStringLiteral(", timelapse photo");
    return text;
}

DiveCsvResult readDiveCsv(const QString& path)
{
    DiveCsvResult result;
    result.period.csvPath = path;
    const QString name = QFileInfo(path).fileName();
    // A pipe, device or folder named like a CSV file is none of ours, and must not block the reader.
    QFile file;
    QString reason;
    if (!openRegularFile(file, path, &reason)) {
        // Something that exists but is no regular file gets the same message as a foreign file;
        // otherwise the reason from opening is passed on.
        const QFileInfo info(path);
        result.error = info.exists() && !info.isFile()
                           ? QStringLiteral("Not a data file of this application: %1").arg(name)
                           : QStringLiteral("Could not open %1: %2").arg(name, reason);
        return result;
    }
    QByteArray header = withoutLineEnd(file.readLine(headerReadLimit));
    if (header.startsWith("\xEF\xBB\xBF")) // a spreadsheet may have saved it with a byte order mark
        header.remove(0, 3);
    // Compared byte for byte, so an empty file is refused too, as is one whose columns are named
    // or ordered differently.
    if (header != diveCsvHeader().toLatin1()) {
        result.error = QStringLiteral("Not a data file of this application: %1").arg(name);
        return result;
    }

    DivePeriod& period = result.period;
    while (!file.atEnd()) {
        const QByteArray line = withoutLineEnd(file.readLine());
        // Blank lines, such as one at the end, don't count as skipped.
        if (line.isEmpty())
            continue;
        DiveSample sample;
        if (!parseSample(line, sample)) {
            ++period.skippedLines;
            continue;
        }
        // Only the value out of range is lost: a heading of 360.0 stays, 360.1 becomes NaN, and
        // the sample keeps its place in time with its other values.
        keepPossible(sample.depth, -1.0, 400.0, period.impossibleDepths);
        keepPossible(sample.temperature, -5.0, 45.0, period.impossibleTemperatures);
        keepPossible(sample.heading, 0.0, 360.0, period.impossibleHeadings);
        period.samples.append(sample);
    }
    // The loop can also end on a read failure. The samples read until then stay in the result,
    // unsorted and without a start, so the error must be checked before the period is used.
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("Could not read %1: %2").arg(name, file.errorString());
        return result;
    }
    // Written in order; a hand-edited file is put back in order rather than drawn backwards.
    std::stable_sort(period.samples.begin(), period.samples.end(),
                     [](const DiveSample& a, const DiveSample& b) { return a.runtime < b.runtime; });
    if (!period.samples.isEmpty()) {
        // The earliest sample after sorting; its timestamp less its runtime is the start, so
        // timestamp 1000100 at runtime 100 gives 1000000, even when the first dataset came later
        // than the start.
        const DiveSample& first = period.samples.first();
        period.start = QDateTime::fromSecsSinceEpoch(first.timestamp - first.runtime);
    }
    logCounts(period);
    return result;
}
