/*
 * Checks how a data sentence of the controller becomes a Record and then a CSV row. Sentences come
 * from a fixed line or are built by dataLine and framed, which adds the checksum; Record parses
 * them, and the tests compare its fields or the columns of toCSV. Two further tests compare
 * LocalClock with QDateTime and run setbits on plain words. A slot ending in _data fills the table
 * for the slot of the same name, which runs once per row. The expected date-times hold only in
 * UTC, so initTestCase sets that zone first and localClock puts it back.
 */
#include "record.h"
#include "testenv.h"

#include <cstdlib>
#include <ctime>

// Data sentences with checksums as the simulated controller sends them.
static const char* const startLine = "$PMVXDATA,1,1,1700000000,12.3456789,5,0.00001,-1.5,2,7,*02";

// The checksum is the XOR of the bytes between $ and *, written as two uppercase hex digits. A sum
// below 16 needs the leading zero: 2 becomes 02, as in startLine.
static QString framed(const QString& body)
{
    quint8 sum = 0;
    for (const char c : body.toLatin1())
        sum ^= quint8(c);
    return QStringLiteral("$%1*%2").arg(body, QString::number(sum, 16).rightJustified(2, QLatin1Char('0')).toUpper());
}

static QString dataLine(int number, int flags, qint64 timestamp, const QString& values = "1,2,3,4,5,6")
{
    // The comma after %4 belongs to the sentence: the values are followed by an empty last field,
    // as in startLine.
    return framed(QStringLiteral("PMVXDATA,%1,%2,%3,%4,").arg(number).arg(flags).arg(timestamp).arg(values));
}

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decodes();
    void typeLetters_data();
    void typeLetters();
    void notADataset_data();
    void notADataset();
    void correction_data();
    void correction();
    void csvLine();
    void csvNumbers_data();
    void csvNumbers();
    void localClock_data();
    void localClock();
    void setbitsTable_data();
    void setbitsTable();
};

void TestRecord::initTestCase()
{
    // Date-times are written in local time; a fixed zone makes them comparable.
    qputenv("TZ", "UTC");
    // Changing TZ alone may not reach the C library's local time functions; tzset makes it read
    // the variable again.
    tzset();
}

void TestRecord::decodes()
{
    // Braces are needed: with parentheses this line would declare a function that takes a
    // parameter named startLine.
    const Record record{QString(startLine)};
    QCOMPARE(record.id, 1);
    QCOMPARE(record.number, 1);
    QCOMPARE(record.flags, 1);
    QCOMPARE(record.timestamp, 1700000000);
    // A start record is its own reference, so its start time is its own time even before any
    // correction.
    QCOMPARE(record.startTimestamp, 1700000000);
    QCOMPARE(record.type, 's');
    QCOMPARE(record.depth, 12.3456789);
    QCOMPARE(record.temperature, 5.0);
    QCOMPARE(record.heading, 0.00001);
    QCOMPARE(record.roll, -1.5);
    QCOMPARE(record.pitch, 2.0);
    QCOMPARE(record.value9, 7.0);
    QCOMPARE(record.datetime, QDateTime::fromSecsSinceEpoch(1700000000));
    QCOMPARE(record.datetime.timeSpec(), Qt::LocalTime);
}

void TestRecord::typeLetters_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<char>("type");
    QTest::newRow("start") << 1 << 's';
    QTest::newRow("event, bit 3") << 2 + 8 << 'v';
    QTest::newRow("event, bit 4") << 2 + 16 << 'p';
    // Bit 3 beats bit 4 when both are set: 2 + 8 + 16 gives 'v', not 'p'.
    QTest::newRow("event, bits 3 and 4") << 2 + 8 + 16 << 'v';
    QTest::newRow("start wins") << 1 + 8 << 's';
    QTest::newRow("start and event") << 1 + 2 + 16 << 's';
    // Bit 1 and a kind bit are needed together; either one alone leaves the type at '\0'.
    QTest::newRow("event without kind") << 2 << '\0';
    QTest::newRow("kind without event") << 8 << '\0';
    QTest::newRow("none") << 0 << '\0';
}

void TestRecord::typeLetters()
{
    QFETCH(int, flags);
    QFETCH(char, type);
    const Record record(dataLine(5, flags, 4660));
    QCOMPARE(record.flags, flags);
    QCOMPARE(record.type, type);
    // Other records hold 0 here until correctTimestamp gives them the start of their period.
    QCOMPARE(record.startTimestamp, type == 's' ? 4660 : 0);
}

void TestRecord::notADataset_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("bad checksum") << QString(startLine).replace("*02", "*03");
    QTest::newRow("no checksum") << QString(startLine).left(QString(startLine).indexOf('*'));
    // The checksum is right for this body, so the line can only be refused for its address. The
    // same holds for the next row and its missing values.
    QTest::newRow("other address") << "$PMVXDATAX,1,1,1700000000,1,2,3,4,5,6,*5A";
    QTest::newRow("too few fields") << "$PMVXDATA,1,1,1700000000,*05";
    QTest::newRow("empty") << QString();
    // Valid checksums, but fields that are not numbers: no sentinel may pass for a value.
    QTest::newRow("words") << framed("PMVXDATA,x,y,1700000000,1,2,3,4,5,6,");
    QTest::newRow("number with a tail") << dataLine(2, 0, 4660, "1,2,3,4,5,6x");
    QTest::newRow("empty field") << dataLine(2, 0, 4660, "1,,3,4,5,6");
    QTest::newRow("not a finite number") << dataLine(2, 0, 4660, "1,2,inf,4,5,6");
    // 4294967296 is 2^32, the first number that no longer fits 32 bits. Cut to its low bits it
    // would pass for 0.
    QTest::newRow("beyond 32 bits") << dataLine(2, 0, 4294967296LL);
}

void TestRecord::notADataset()
{
    QFETCH(QString, line);
    // The return value and the constructor are checked apart: the constructor cannot report
    // failure, so a refused line has to show as a record with its default fields.
    QVERIFY(!Record().fromNmea(line));
    const Record record(line);
    QCOMPARE(record.id, 0);
    QCOMPARE(record.number, 0);
    QCOMPARE(record.flags, 0);
    QCOMPARE(record.timestamp, 0);
    QCOMPARE(record.type, '\0');
    QCOMPARE(record.depth, 0.0);
    QVERIFY(!record.datetime.isValid());
}

void TestRecord::correction_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("recorded"); // what the record carries
    QTest::addColumn<qint64>("corrected");
    QTest::addColumn<qint64>("runtime");

    const qint64 high = 0x65530000; // high 16 bits of a 2023 time
    // The start ends in 4096 and the record carries only 4660, so the high half comes from the
    // start and the runtime is 4660 - 4096 = 564.
    QTest::newRow("low bits 4096 and 4660") << high + 4096 << qint64(4660) << high + 4660 << qint64(564);
    QTest::newRow("record carries the full time") << high + 4096 << high + 4660 << high + 4660 << qint64(564);
    QTest::newRow("start record itself") << high + 4096 << qint64(4096) << high + 4096 << qint64(0);
    // The low bits wrap from 0xFFF0 to 0x0010. As the result would lie before the start, 65536 is
    // added, and the runtime is 0x10010 - 0xFFF0 = 0x20, or 32 seconds.
    QTest::newRow("crossing a multiple of 65536") << high + 0xFFF0 << qint64(0x0010) << high + 0x10010 << qint64(0x20);
}

void TestRecord::correction()
{
    QFETCH(qint64, start);
    QFETCH(qint64, recorded);
    QFETCH(qint64, corrected);
    QFETCH(qint64, runtime);

    Record record(dataLine(7, 2 + 8, recorded));
    record.correctTimestamp(int(start));
    QCOMPARE(qint64(record.timestamp), corrected);
    QCOMPARE(qint64(record.startTimestamp), start);
    QCOMPARE(record.datetime, QDateTime::fromSecsSinceEpoch(corrected));
    // Column 4, counted from 0, is Runtime: the corrected time less the start time.
    QCOMPARE(record.toCSV().section(',', 4, 4).toLongLong(), runtime);
}

void TestRecord::csvLine()
{
    QCOMPARE(Record::headingCSV(),
             QStringLiteral("Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch\r\n"));
    Record record{QString(startLine)};
    // Values keep six significant digits, so 12.3456789 becomes 12.3457. The seventh value of a
    // line, value9, has no column.
    QCOMPARE(record.toCSV(), QStringLiteral("1,1,2023-11-14 22:13:20,1700000000,0,s,12.3457,5,1e-05,-1.5,2\r\n"));

    Record plain(dataLine(8, 0, 4700));
    // Clearing the low 16 bits of 1700000000 leaves 1699938304, and 4096 more is the start,
    // 1699942400. The record's 4700 then gives 1699943004 and a runtime of 604.
    plain.correctTimestamp(1700000000 - (1700000000 & 0xFFFF) + 4096);
    // Only Number changes; Id keeps the 8 the controller sent. The type '\0' has to come out as an
    // empty column, not as a NUL character.
    plain.number = 3; // made relative to its period by the download
    QCOMPARE(plain.toCSV().section(',', 0, 5), QStringLiteral("3,8,2023-11-14 06:23:24,1699943004,604,"));
}

void TestRecord::csvNumbers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("six significant digits") << "12.3456789"
                                            << "12.3457";
    QTest::newRow("whole number") << "5"
                                  << "5";
    QTest::newRow("small") << "0.00001"
                           << "1e-05";
    QTest::newRow("large") << "1234567"
                           << "1.23457e+06";
    QTest::newRow("negative") << "-0.25"
                              << "-0.25";
    QTest::newRow("trailing zeros") << "20.500"
                                    << "20.5";
}

void TestRecord::csvNumbers()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    // All six values of the sentence are the same text, so one comparison covers each numeric
    // column.
    const Record record(dataLine(1, 1, 1700000000, QVector<QString>(6, value).toList().join(',')));
    const QStringList columns = record.toCSV().trimmed().split(',');
    QCOMPARE(columns.size(), 11);
    // Columns 6 to 10 are Depth to Pitch, hence five copies for six values sent.
    QCOMPARE(columns.mid(6), QVector<QString>(5, written).toList());
}

// The split's local times, read through the C library, are the ones QDateTime gives, in summer and winter.
void TestRecord::localClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("UTC") << QByteArray("UTC") << qint64(1700000000);
    QTest::newRow("Berlin, winter") << QByteArray("Europe/Berlin") << qint64(1700000000);
    QTest::newRow("Berlin, summer") << QByteArray("Europe/Berlin") << qint64(1720000000);
    // This is 00:20 UTC, 02:20 by Berlin's summer clock. The local hour from 02:00 comes twice
    // that night, so the zone's offset has to be taken from the seconds, not from the local text.
    QTest::newRow("Berlin, the hour the clocks go back") << QByteArray("Europe/Berlin") << qint64(1729990800);
    QTest::newRow("Sydney, summer") << QByteArray("Australia/Sydney") << qint64(1700000000);
    QTest::newRow("a POSIX rule") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << qint64(1720000000);
    // 0xF0000000 seconds is more than a signed 32-bit time can hold.
    QTest::newRow("past 2038") << QByteArray("America/New_York") << qint64(0xF0000000LL);
}

void TestRecord::localClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, seconds);
    qputenv("TZ", zone);
    // The clock is made after TZ has changed, and both texts are taken while the zone still holds.
    const LocalClock clock;
    const QString expected = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString written = clock.text(seconds);
    // The zone goes back before the comparison, because a failing QCOMPARE leaves the function at
    // once and later tests would run in the wrong zone.
    qputenv("TZ", "UTC");
    tzset();
    QCOMPARE(written, expected);
}

void TestRecord::setbitsTable_data()
{
    QTest::addColumn<qint64>("dst");
    QTest::addColumn<qint64>("src");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("len");
    QTest::addColumn<qint64>("result");
    QTest::newRow("low byte") << qint64(0xFF00) << qint64(0x34) << 0 << 8 << qint64(0xFF34);
    // A length of 32 needs care in setbits: shifting a 32-bit word by its full width is undefined
    // in C++.
    QTest::newRow("whole word") << qint64(0x12345678) << qint64(-7) << 0 << 32 << qint64(-7);
    // Bits of src above the length must not leak in: 0x7FFF is dropped and dst keeps its 0x6553.
    QTest::newRow("low 16 bits") << qint64(0x65531000) << qint64(0x7FFF1234) << 0 << 16 << qint64(0x65531234);
    QTest::newRow("middle bits") << qint64(0) << qint64(0xF) << 4 << 4 << qint64(0xF0);
    QTest::newRow("top bit") << qint64(0) << qint64(1) << 31 << 1 << qint64(qint32(0x80000000u));
    // Bits 28 to 35 are asked for, but only 28 to 31 exist, so four of the eight ones land. The
    // expected value passes through qint32 because the result is signed.
    QTest::newRow("beyond the word is cut") << qint64(0) << qint64(0xFF) << 28 << 8 << qint64(qint32(0xF0000000u));
}

void TestRecord::setbitsTable()
{
    QFETCH(qint64, dst);
    QFETCH(qint64, src);
    QFETCH(int, pos);
    QFETCH(int, len);
    QFETCH(qint64, result);
    QCOMPARE(qint64(setbits(qint32(dst), qint32(src), pos, len)), result);
}

// The class is defined in a .cpp file, so its moc output has to be included here, after the class.
MAROVEX_TEST_MAIN(TestRecord)
#include "tst_record.moc"
