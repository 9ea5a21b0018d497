// Splitting a downloaded dump into CSV files, against two baselines measured in
// the same run: copying the raw lines to one file, and decoding the records
// without writing anything.
//
// Also the split of a quarter of the datasets, for the growth. Medians of interleaved rounds.
//
//   bench_csvdownload [DATASETS] [RUNS]   (default 200000, a start record every 5000; 5 runs)

#include "record.h"
#include "tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The checksum is the XOR of the Latin-1 bytes of the body, without the `$` and `*`, written as
// two hex digits: the body "A" gives "$A*41". It is taken before toUpper, which changes the whole
// sentence, so the body must already be in upper case to match it.
QString sentence(const QString& body)
{
    quint8 checksum = 0;
    for (const char c : body.toLatin1())
        checksum ^= quint8(c);
    return QStringLiteral("$%1*%2").arg(body).arg(checksum, 2, 16, QLatin1Char('0')).toUpper();
}

// One record a second. A start record carries the full time, the others only its low 16 bits: i =
// 0 gives 1588514865, i = 1 gives 53298, and at i = 12239 the short value wraps to 0.
QStringList makeDump(int count)
{
    QStringList lines;
    lines.reserve(count);
    const qint64 start = 1588514865;
    for (int i = 0; i < count; ++i) {
        const bool startRecord = i % 5000 == 0;
        const qint64 t = start + i;
        lines << sentence(QStringLiteral("PMVXDATA,%1,%2,%3,%4,%5,%6,%7,%8,%9,")
                              .arg(i + 1)
                              .arg(startRecord ? 1 : 0)
                              .arg(startRecord ? t : (t & 0xFFFF))
                              .arg(12.0 + (i % 300) / 100.0)
                              .arg(18.5 - (i % 100) / 100.0)
                              .arg((i * 7) % 360)
                              .arg((i % 50) / 10.0)
                              .arg((i % 30) / 10.0)
                              .arg(i / 1000.0));
    }
    return lines;
}

double milliseconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

const char* met(bool yes)
{
    return yes ? "met" : "NOT met";
}

// Goals: the split at most this many times decoding alone, and four times the datasets in at most this many times
// the time (linear, within a fifth).
const double goalRatio = 1.2, goalGrowth = 4.8;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    const QStringList dump = makeDump(count);
    const QStringList quarter = dump.mid(0, count / 4);
    QTemporaryDir dir;

    // Interleaved rounds: each round times every case once, so a busy spell of the machine touches them alike.
    std::vector<double> raws, decodes, fieldDecodes, splits, quarterSplits;
    qint64 checksum = 0;
    CsvWriteResult result;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        {
            QFile raw(dir.filePath(QStringLiteral("raw%1.txt").arg(run)));
            raw.open(QIODevice::WriteOnly);
            for (const QString& line : dump)
                raw.write(line.toLatin1() + "\r\n");
        }
        raws.push_back(milliseconds(timer));

        timer.restart();
        checksum = 0;
        for (const QString& line : dump)
            checksum += Record(line).timestamp;
        decodes.push_back(milliseconds(timer));

        timer.restart();
        for (const QString& line : dump) {
            Record record;
            record.decode(line);
            checksum -= record.timestamp;
        }
        fieldDecodes.push_back(milliseconds(timer));

        const QString whole = QStringLiteral("csv%1").arg(run), part = QStringLiteral("quarter%1").arg(run);
        QDir(dir.path()).mkdir(whole);
        QDir(dir.path()).mkdir(part);
        timer.restart();
        result = writeCsvFiles(dump, dir.filePath(whole), QString());
        splits.push_back(milliseconds(timer));

        timer.restart();
        writeCsvFiles(quarter, dir.filePath(part), QString());
        quarterSplits.push_back(milliseconds(timer));
    }
    const double rawMs = median(raws), decodeMs = median(decodes), fieldsMs = median(fieldDecodes),
                 splitMs = median(splits), quarterMs = median(quarterSplits);

    std::printf("datasets            %d (the two decoders differ by %lld s), medians of %d interleaved rounds\n", count,
                checksum, runs);
    std::printf("files written       %d%s\n", result.files, result.error.isEmpty() ? "" : " (write error)");
    std::printf("raw copy            %8.1f ms\n", rawMs);
    std::printf("decode only         %8.1f ms  (baseline)\n", decodeMs);
    std::printf("decode, no datetime %8.1f ms  (the fields alone, as the split decodes; informative)\n", fieldsMs);
    std::printf("split into CSV      %8.1f ms  %.0f datasets/s\n", splitMs, count / (splitMs / 1000.0));
    std::printf("split of a quarter  %8.1f ms  (%d datasets)\n", quarterMs, quarter.size());
    std::printf("ratio split/raw     %8.2f\n", splitMs / rawMs);
    std::printf("ratio split/decode  %8.2f  goal at most %.1f: %s\n", splitMs / decodeMs, goalRatio,
                met(splitMs / decodeMs <= goalRatio));
    std::printf("ratio split/fields  %8.2f  (informative)\n", splitMs / fieldsMs);
    std::printf("growth 4x datasets  %8.2f  goal at most %.1f: %s\n", splitMs / quarterMs, goalGrowth,
                met(splitMs / quarterMs <= goalGrowth));
    return result.error.isEmpty() ? 0 : 1;
}
