// Splitting a downloaded dump into CSV files, against two baselines measured in
// the same run: copying the raw lines to one file, and decoding the records
// without writing anything.
//
//   bench_csvdownload [DATASETS]   (default 200000, a start record every 5000)

#include "record.h"
#include "tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number turns into 0, which makes an empty dump.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    const QStringList dump = makeDump(count);
    QTemporaryDir dir;

    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope closes the file, so its buffered bytes are flushed before the time is
        // taken.
        QFile raw(dir.filePath("raw.txt"));
        raw.open(QIODevice::WriteOnly);
        for (const QString& line : dump)
            raw.write(line.toLatin1() + "\r\n");
    }
    const double rawMs = milliseconds(timer);

    timer.restart();
    // Printed at the end, so the decoded timestamps are used and the loop cannot be optimised
    // away.
    qint64 checksum = 0;
    for (const QString& line : dump)
        checksum += Record(line).timestamp;
    const double decodeMs = milliseconds(timer);

    // Made before the timer restarts, so the folder's creation is not counted.
    QDir(dir.path()).mkdir("csv");
    timer.restart();
    const CsvWriteResult result = writeCsvFiles(dump, dir.filePath("csv"), QString());
    const double splitMs = milliseconds(timer);

    std::printf("datasets            %d (checksum %lld)\n", count, checksum);
    std::printf("files written       %d%s\n", result.files, result.error.isEmpty() ? "" : " (write error)");
    std::printf("raw copy            %8.1f ms\n", rawMs);
    std::printf("decode only         %8.1f ms\n", decodeMs);
    std::printf("split into CSV      %8.1f ms  %.0f datasets/s\n", splitMs, count / (splitMs / 1000.0));
    std::printf("ratio split/raw     %8.2f\n", splitMs / rawMs);
    std::printf("ratio split/decode  %8.2f\n", splitMs / decodeMs);
    // A write error still prints every timing, but the exit code tells a calling script.
    return result.error.isEmpty() ? 0 : 1;
}
