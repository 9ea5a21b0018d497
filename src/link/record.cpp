/*
 * Turns a controller sentence into a dataset and a dataset into a CSV row. decode() checks and
 * parses the sentence, carryFrom() then completes the time from the start of the logging period,
 * and toCSV() prints the row with the runtime measured from that start. Before the carry, a
 * freshly decoded dataset that starts no period has startTimestamp 0, so its runtime would be
 * meaningless. fromNmea() and correctTimestamp() add the datetime that toCSV() without an argument
 * prints; the other overload takes the text from the caller, for example from LocalClock.
 */
#include "record.h"

#include "nmea0183.h"

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Address, number, flags, time stamp and six values.
const std::size_t dataFields = 9;

QString general(double value)
{
    // Six significant digits, not decimals: 12.3456789 gives 12.3457 and 1234567 gives
    // 1.23457e+06.
    return QString::number(value, 'g', 6);
}

bool intField(Nmea& nmea, std::size_t field, qint32& value)
{
    bool ok = false;
    value = QByteArray::fromStdString(nmea.FieldAsString(field)).toInt(&ok, 10);
    return ok;
}

// The clock's seconds are unsigned: 2^31 and later are times like any other.
bool clockField(Nmea& nmea, std::size_t field, qint64& value)
{
    bool ok = false;
    value = QByteArray::fromStdString(nmea.FieldAsString(field)).toLongLong(&ok, 10);
    return ok && value >= 0 && value <= controllerClockEnd;
}

bool doubleField(Nmea& nmea, std::size_t field, double& value)
{
    bool ok = false;
    value = QByteArray::fromStdString(nmea.FieldAsString(field)).toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

qint32 setbits(qint32 dst, qint32 src, qint32 pos, qint32 len)
{
    if (pos < 0 || pos >= 32 || len <= 0)
        return dst;
    // Bits that would go past bit 31 are dropped: pos 28 with len 8 replaces four bits.
    len = qMin(len, 32 - pos);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full mask. With
    // dst 0xFF, src 5, pos 4 and len 4 the mask is 0xF0 and the result 0x5F.
    const quint32 mask = (len == 32 ? ~0u : ((1u << len) - 1u)) << pos;
    const quint32 result = (quint32(dst) & ~mask) | ((quint32(src) << pos) & mask);
    return qint32(result);
}

Record::Record(const QString& line)
{
    fromNmea(line);
}

bool Record::fromNmea(const QString& line)
{
    if (!decode(line))
        return false;
    datetime = QDateTime::fromSecsSinceEpoch(timestamp);
    return true;
}

bool Record::decode(const QString& line)
{
    Nmea nmea(line.toUtf8().toStdString());
    // Fields are never read beyond the count, and each one must be a whole number.
    if (!nmea.ChecksumValidate() || nmea.NumFields() < dataFields || nmea.FieldAsString(0) != "$PMVXDATA")
        return false;
    // Parsed into locals first, so a bad field further on leaves the record untouched.
    qint32 ints[2];
    double values[6];
    for (std::size_t i = 0; i < 2; ++i) {
        if (!intField(nmea, 1 + i, ints[i]))
            return false;
    }
    qint64 stamp = 0;
    if (!clockField(nmea, 3, stamp))
        return false;
    for (std::size_t i = 0; i < 6; ++i) {
        if (!doubleField(nmea, 4 + i, values[i]))
            return false;
    }
    id = ints[0];
    number = id;
    flags = ints[1];
    timestamp = stamp;
    depth = values[0];
    temperature = values[1];
    heading = values[2];
    roll = values[3];
    pitch = values[4];
    value9 = values[5];
    // Bit 0 wins over the others. Flags 10 give 'v', 18 give 'p', 26 give 'v', and 8 alone gives
    // no type.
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
    return true;
}

bool Record::correctTimestamp(qint64 start)
{
    if (!carryFrom(start))
        return false;
    datetime = QDateTime::fromSecsSinceEpoch(timestamp);
    return true;
}

bool Record::carryFrom(qint64 start)
{
    if (start < 0 || start > controllerClockEnd)
        return false;
    // Only the low 16 bits of the dataset's own time count, so the result lies 0 to 65535 seconds
    // after the start. Start 0x1FFF0 with low bits 0x0010 gives 0x10010, the carry makes it
    // 0x20010, and the runtime is 32 seconds.
    qint64 corrected = (start & ~qint64(0xFFFF)) | (timestamp & 0xFFFF);
    // Low bits below the start's: the period crossed a multiple of 65536 seconds, so carry
    // (times keep increasing, runtimes stay positive).
    if ((timestamp & 0xFFFF) < (start & 0xFFFF))
        corrected += 0x10000;
    if (corrected > controllerClockEnd)
        return false;
    startTimestamp = start;
    timestamp = corrected;
    return true;
}

QString Record::toCSV() const
{
    return toCSV(datetime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

QString Record::toCSV(const QString& localTime) const
{
    const qint64 runtime = qint64(timestamp) - qint64(startTimestamp);
    // The order must match headingCSV().
    const QStringList columns{QString::number(number),
                              QString::number(id),
                              localTime,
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

LocalClock::LocalClock()
{
    ::tzset(); // localtime_r reads the zone only when it was never read
}

QString LocalClock::text(qint64 secondsSinceEpoch) const
{
    const std::time_t seconds = std::time_t(secondsSinceEpoch);
    std::tm local{};
    // localtime_r returns null when the year does not fit its int field.
    if (!::localtime_r(&seconds, &local))
        return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    char text[80]; // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}
