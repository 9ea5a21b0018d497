#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// dst with the len bits starting at bit pos replaced by the low len bits of src.
qint32 setbits(qint32 dst, qint32 src, qint32 pos, qint32 len);

// The last second of the controller's unsigned 32-bit clock (2106-02-07).
constexpr qint64 controllerClockEnd = 0xFFFFFFFFLL;

// One logged dataset of the controller, decoded from a "$PMVXDATA" sentence.
class Record {
public:
    Record() = default;
    explicit Record(const QString& line);

    // Decodes a dataset: a valid checksum, the address "$PMVXDATA" and at least nine data
    // fields, each of them a decimal number. Anything else is no dataset: false, and the
    // record stays as it was (no sentinel or default ever passes for a value).
    bool fromNmea(const QString& line);
    // The same without datetime, which stays as it was: no local-time conversion.
    bool decode(const QString& line);
    // Completes the time stamp from its period's start; false, and the record unchanged,
    // when the completed time would not fit the controller's unsigned 32-bit clock.
    bool correctTimestamp(qint64 start);
    // The same without datetime.
    bool carryFrom(qint64 start);
    QString toCSV() const;
    // The row with localTime ("yyyy-MM-dd hh:mm:ss") as its Datetime.
    QString toCSV(const QString& localTime) const;
    static QString headingCSV();

    qint32 id = 0;
    qint32 number = 0;
    qint32 flags = 0;
    // The controller's clock: unsigned 32-bit seconds since 1970 UTC, so past 2038 as well.
    qint64 startTimestamp = 0;
    qint64 timestamp = 0;
    QDateTime datetime;
    char type = 0;
    double depth = 0.0;
    double temperature = 0.0;
    double heading = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
    double value9 = 0.0;
};

// Local times as QDateTime's local time gives them, through the C library with the time zone read once when
// made: a conversion per dataset then costs no file system call.
class LocalClock {
public:
    LocalClock();
    // "yyyy-MM-dd hh:mm:ss" in local time.
    QString text(qint64 secondsSinceEpoch) const;
};
