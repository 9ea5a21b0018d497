#include "record.h"

// Placeholder bodies until the record parser lands.

qint32 setbits(qint32, qint32 src, qint32, qint32) { return src; }
Record::Record(const QString& line) { fromNmea(line); }
void Record::fromNmea(const QString&) {}
void Record::correctTimestamp(int) {}
QString Record::toCSV() const { return QString(); }
QString Record::headingCSV() { return QString(); }
