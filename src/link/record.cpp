#include "record.h"

#include "nmea0183.h"

#include <QStringList>

namespace {

// Address, number, flags, time stamp and six values.
const std::size_t dataFields = 9;

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

qint32 setbits(qint32 dst, qint32 src, qint32 pos, qint32 len)
{
    if (pos < 0 || pos >= 32 || len <= 0)
        return dst;
    len = qMin(len, 32 - pos);
    const quint32 mask = (len == 32 ? ~0u : ((1u << len) - 1u)) << pos;
    const quint32 result = (quint32(dst) & ~mask) | ((quint32(src) << pos) & mask);
    return qint32(result);
}

Record::Record(const QString& line)
{
    fromNmea(line);
}

void Record::fromNmea(const QString& line)
{
    Nmea nmea(line.toUtf8().toStdString());
    // A short sentence is not a dataset: its fields are never read beyond the count.
    if (!nmea.ChecksumValidate() || nmea.NumFields() < dataFields || nmea.FieldAsString(0) != "$PMVXDATA")
        return;
    id = nmea.FieldAsInt(1);
    number = id;
    flags = nmea.FieldAsInt(2);
    timestamp = nmea.FieldAsInt(3);
    depth = nmea.FieldAsDouble(4);
    temperature = nmea.FieldAsDouble(5);
    heading = nmea.FieldAsDouble(6);
    roll = nmea.FieldAsDouble(7);
    pitch = nmea.FieldAsDouble(8);
    value9 = nmea.FieldAsDouble(9);
    if (flags & 1) {
        type = 's';
        startTimestamp = timestamp;
    } else if ((flags & 2) && (flags & 8)) {
        type = 'v';
    } else if ((flags & 2) && (flags & 16)) {
        type = 'p';
    } else {
        type = 0;
    }
    datetime = QDateTime::fromSecsSinceEpoch(timestamp);
}

void Record::correctTimestamp(int start)
{
    startTimestamp = start;
    quint32 corrected = quint32(setbits(start, timestamp, 0, 16));
    // Low bits below the start's: the period crossed a multiple of 65536 seconds, so carry
    // (times keep increasing, runtimes stay positive).
    if ((quint32(timestamp) & 0xFFFFu) < (quint32(start) & 0xFFFFu))
        corrected += 0x10000u;
    timestamp = qint32(corrected);
    datetime = QDateTime::fromSecsSinceEpoch(timestamp);
}

QString Record::toCSV() const
{
    const qint64 runtime = qint64(timestamp) - qint64(startTimestamp);
    const QStringList columns{QString::number(number),
                              QString::number(id),
                              datetime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                              QString::number(timestamp),
                              QString::number(runtime),
                              type ? QString(QLatin1Char(type)) : QString(),
                              general(depth),
                              general(temperature),
                              general(heading),
                              general(roll),
                              general(pitch)};
    return columns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString Record::headingCSV()
{
    return QStringLiteral("Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch\r\n");
}
