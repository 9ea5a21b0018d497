/*
 * Exercises the Nmea sentence codec in both directions: splitting a received line into typed
 * fields and building one piece by piece, with checksum and length limit. Table-driven tests come
 * in pairs: a _data slot fills the rows, and the slot of the same name fetches a row and works on
 * fresh Nmea objects. The common thread is the validity flag, which a wrong checksum, a failed
 * conversion, a cut piece or excess length clears and a new parse sets again. Console output is
 * captured by redirection, and the index assertions run in another process because they end it.
 */
#include "linktestutil.h"
#include "nmea0183.h"
#include "testenv.h"

#include <QProcess>

#include <cfloat>
#include <climits>
#include <iostream>

// Sentences with checksums as the simulated controller (written independently) sends them.
static const char* const settingsReply = "$PMVXSETTINGS,1,5000,1500,30,29*02";
// The hex letter in 4E makes the upper and lower case rows possible. The line also has an empty
// third field and blanks in the fourth.
static const char* const versionReply = "$PMVXMSG,1700000000,PMVXVER,,MVX360 FW 2.4.1*4E";

static std::string bytes(const QByteArray& text)
{
    return text.toStdString();
}

// Qt Test runs the slots in declaration order and calls a _data slot before the test it belongs
// to. The names must match exactly apart from the suffix, or the test finds no rows to fetch.
class TestNmea : public QObject {
    Q_OBJECT
private slots:
    void checksum_data();
    void checksum();
    void splitFields_data();
    void splitFields();
    void terminatorsBecomeNul();
    void initAndValidate_data();
    void initAndValidate();
    void conversions_data();
    void conversions();
    void textReaders_data();
    void textReaders();
    void writers_data();
    void writers();
    void lengthLimit_data();
    void lengthLimit();
    void addChecksum();
    void copyIsResplit();
    void closeClears();
    void printShowsFields();
    void readerBeyondCountAsserts_data();
    void readerBeyondCountAsserts();
};

// The calculated value is the XOR of the characters after a leading dollar, up to the star or a
// line terminator. The received value is signed so that -1 can stand for a missing or unreadable
// checksum.
void TestNmea::checksum_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<unsigned>("calculated");
    QTest::addColumn<long>("received");
    QTest::addColumn<bool>("validates");

    QTest::newRow("upper case") << QByteArray(settingsReply) << 0x02u << 0x02L << true;
    QTest::newRow("letters upper") << QByteArray(versionReply) << 0x4Eu << 0x4EL << true;
    QTest::newRow("letters lower") << QByteArray(versionReply).replace("*4E", "*4e") << 0x4Eu << 0x4EL << true;
    QTest::newRow("CR LF") << QByteArray(settingsReply) + "\r\n" << 0x02u << 0x02L << true;
    QTest::newRow("LF only") << QByteArray(settingsReply) + "\n" << 0x02u << 0x02L << true;
    QTest::newRow("wrong") << QByteArray("$PMVXSETTINGS,1,5000,1500,30,29*03") << 0x02u << 0x03L << false;
    // Hex digits must reach the end of the text. Reading 0G stops at the G, so the result is -1
    // and not 0.
    QTest::newRow("non-hex") << QByteArray("$PMVXBEEP*0G") << 0x01u << -1L << false;
    // The digit count is not fixed at two: 1A2 is compared whole, as 418, and is not reduced to
    // its low byte. For the same reason 0001 in the next row matches.
    QTest::newRow("three digits") << QByteArray("$PMVXBEEP*1A2") << 0x01u << 0x1A2L << false;
    QTest::newRow("leading zeros") << QByteArray("$PMVXBEEP*0001") << 0x01u << 0x01L << true;
    QTest::newRow("star, no digits") << QByteArray("$PMVXBEEP*") << 0x01u << -1L << false;
    QTest::newRow("no star") << QByteArray("$PMVXBEEP") << 0x01u << -1L << false;
    // The sum ends at the CR and still gives 01, but a star behind the terminator does not count,
    // so there is no received value.
    QTest::newRow("terminator before star") << QByteArray("$PMVXBEEP\r\n*01") << 0x01u << -1L << false;
    QTest::newRow("blank after digits") << QByteArray("$PMVXBEEP*01 ") << 0x01u << -1L << false;
    QTest::newRow("empty") << QByteArray() << 0x00u << -1L << false;
    QTest::newRow("without dollar") << QByteArray("PMVXBEEP*01") << 0x01u << 0x01L << true;
    // The second dollar is ordinary content, and its character code 0x24 is the whole sum.
    QTest::newRow("only first dollar skipped") << QByteArray("$$*24") << 0x24u << 0x24L << true;
    // A number too big for a long is clamped to LONG_MAX instead of wrapping, so a long run of
    // digits cannot come round to a matching value.
    QTest::newRow("many digits saturate")
        << QByteArray("$PMVXBEEP*FFFFFFFFFFFFFFFFFFFFFF") << 0x01u << LONG_MAX << false;
}

void TestNmea::checksum()
{
    QFETCH(QByteArray, sentence);
    QFETCH(unsigned, calculated);
    QFETCH(long, received);
    QFETCH(bool, validates);

    Nmea nmea(bytes(sentence));
    // Construction does not look at the checksum, so even the mismatching rows start out valid.
    // This has to be checked before ChecksumValidate, which may clear the flag.
    QVERIFY(nmea.IsValid());
    QCOMPARE(nmea.ChecksumCalculate(), calculated);
    QCOMPARE(nmea.ChecksumGet(), received);
    QCOMPARE(nmea.ChecksumValidate(), validates);
    QCOMPARE(nmea.IsValid(), validates); // a mismatch clears the flag, a match leaves it
}

// A field is stored when a comma or the star closes it, and the count leaves out the address. In
// "$PMVXNUMDATA,12*7A" the comma closes the address and the star closes 12: two stored texts,
// count 1.
void TestNmea::splitFields_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QStringList>("fields"); // address field included
    QTest::addColumn<int>("count");

    QTest::newRow("address only") << QByteArray("$PMVXBEEP*01") << QStringList{"$PMVXBEEP"} << 0;
    QTest::newRow("one field") << QByteArray("$PMVXNUMDATA,12*7A") << QStringList{"$PMVXNUMDATA", "12"} << 1;
    QTest::newRow("empty middle field") << QByteArray("$PMVXSETTINGS,1,,3*38")
                                        << QStringList{"$PMVXSETTINGS", "1", "", "3"} << 3;
    // No delimiter follows the 1, so it is dropped, and the address closed by the comma is what
    // remains.
    QTest::newRow("no delimiter after last") << QByteArray("$PMVXOFF,1") << QStringList{"$PMVXOFF"} << 0;
    QTest::newRow("trailing comma") << QByteArray("$PMVXBATTERY,3.99,*43") << QStringList{"$PMVXBATTERY", "3.99", ""}
                                    << 2;
    // An empty sentence stores nothing, not even an address, yet its count is 0 just as for an
    // address alone. The count therefore does not tell the two apart.
    QTest::newRow("empty") << QByteArray() << QStringList{} << 0;
    // Two commas and the star close three empty texts; the first takes the place of the address,
    // which leaves a count of 2.
    QTest::newRow("only delimiters") << QByteArray(",,*") << QStringList{"", "", ""} << 2;
    QTest::newRow("CR LF after checksum")
        << QByteArray("$PMVXNUMDATA,12*7A\r\n") << QStringList{"$PMVXNUMDATA", "12"} << 1;
    QTest::newRow("text with blanks") << QByteArray(versionReply)
                                      << QStringList{"$PMVXMSG", "1700000000", "PMVXVER", "", "MVX360 FW 2.4.1"} << 4;
}

void TestNmea::splitFields()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QStringList, fields);
    QFETCH(int, count);

    Nmea nmea(bytes(sentence));
    QCOMPARE(int(nmea.NumFields()), count);
    // Splitting a second time must start over. If it appended to the stored fields, the count
    // would grow here.
    QCOMPARE(int(nmea.SplitFields()), count);
    for (int i = 0; i < fields.size() && i <= count; ++i)
        QCOMPARE(QString::fromStdString(nmea.FieldAsString(std::size_t(i))), fields[i]);
    QVERIFY(nmea.IsValid());
}

void TestNmea::terminatorsBecomeNul()
{
    // The explicit length is needed because the text contains a NUL: 12 characters of sentence,
    // then CR, LF, NUL and x make 16. Without it the string would end at that NUL.
    const std::string line("$PMVXBEEP*01\r\n\0x", 16);
    Nmea nmea(line);
    const std::string sentence = nmea.GetSentence();
    QCOMPARE(sentence.size(), line.size());
    // CR and LF are overwritten in place, not cut off, so the size stays 16 and the x behind them
    // survives.
    QCOMPARE(sentence, std::string("$PMVXBEEP*01\0\0\0x", 16));
    QVERIFY(nmea.ChecksumValidate());
}

void TestNmea::initAndValidate_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<int>("minFields");
    QTest::addColumn<bool>("result");

    QTest::newRow("enough fields") << QByteArray(settingsReply) << 5 << true;
    // The minimum is inclusive and does not count the address: this sentence has five fields, so 5
    // passes and 6 fails.
    QTest::newRow("too few fields") << QByteArray(settingsReply) << 6 << false;
    // A minimum of 0 rules out the field count as the cause, so this row and the next fail on the
    // checksum alone.
    QTest::newRow("bad checksum") << QByteArray("$PMVXSETTINGS,1,5000,1500,30,29*20") << 0 << false;
    QTest::newRow("no checksum") << QByteArray("$PMVXSETTINGS,1,5000,1500,30,29,") << 0 << false;
}

void TestNmea::initAndValidate()
{
    QFETCH(QByteArray, sentence);
    QFETCH(int, minFields);
    QFETCH(bool, result);

    Nmea nmea;
    QCOMPARE(nmea.InitAndValidate(bytes(sentence), std::size_t(minFields)), result);
    QCOMPARE(nmea.IsValid(), result);
    nmea.Init(bytes(sentence)); // Init alone trusts the text again
    QVERIFY(nmea.IsValid());
}

// Registering the enumeration as a metatype lets a test column carry it, so that one table can
// drive seven readers.
enum class Reader { Int, Long, ULong, Double, Bool, Char, String };
Q_DECLARE_METATYPE(Reader)

static QVariant readField(Nmea& nmea, Reader reader, std::size_t field)
{
    switch (reader) {
    case Reader::Int:
        return nmea.FieldAsInt(field);
    case Reader::Long:
        // QVariant has no constructor for a plain long, so the value is widened to the same type
        // the expected column holds.
        return qlonglong(nmea.FieldAsLong(field));
    case Reader::ULong:
        return qulonglong(nmea.FieldAsULong(field));
    case Reader::Double:
        return nmea.FieldAsDouble(field);
    case Reader::Bool:
        return nmea.FieldAsBool(field);
    case Reader::Char:
        return int(nmea.FieldAsChar(field));
    case Reader::String:
        return QString::fromStdString(nmea.FieldAsString(field));
    }
    return {};
}

// A failed numeric conversion returns the largest value of its type, while bool gives false and
// char gives NUL. Since such a value can also be genuine data, the cleared flag is what marks the
// failure.
void TestNmea::conversions_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QByteArray>("error"); // beginning of the standard-error line, empty when none

    const QByteArray invalid("Invalid argument:");
    const QByteArray range("Out of range:");
    QTest::newRow("int") << Reader::Int << QByteArray("-5") << QVariant(-5) << QByteArray();
    // Leading blanks and the plus sign are accepted and reading stops at the a, so the tail is
    // ignored and the sentence stays valid.
    QTest::newRow("int blanks, sign, trailing text")
        << Reader::Int << QByteArray("  +12abc") << QVariant(12) << QByteArray();
    QTest::newRow("int not a number") << Reader::Int << QByteArray("abc") << QVariant(2147483647) << invalid;
    QTest::newRow("int too large") << Reader::Int << QByteArray("99999999999") << QVariant(2147483647) << range;
    QTest::newRow("int empty") << Reader::Int << QByteArray() << QVariant(2147483647) << invalid;
    QTest::newRow("long") << Reader::Long << QByteArray("-99999999999") << QVariant(qlonglong(-99999999999LL))
                          << QByteArray();
    QTest::newRow("long not a number") << Reader::Long << QByteArray("x1") << QVariant(qlonglong(LONG_MAX)) << invalid;
    QTest::newRow("long too large") << Reader::Long << QByteArray("99999999999999999999")
                                    << QVariant(qlonglong(LONG_MAX)) << range;
    QTest::newRow("ulong") << Reader::ULong << QByteArray("4294967295") << QVariant(qulonglong(4294967295UL))
                           << QByteArray();
    QTest::newRow("ulong not a number") << Reader::ULong << QByteArray("abc") << QVariant(qulonglong(ULONG_MAX))
                                        << invalid;
    QTest::newRow("ulong too large") << Reader::ULong << QByteArray("99999999999999999999999")
                                     << QVariant(qulonglong(ULONG_MAX)) << range;
    // The exponent is still part of the number, 12.5 times 10, and only the x is left over.
    QTest::newRow("double") << Reader::Double << QByteArray("12.5e1x") << QVariant(125.0) << QByteArray();
    QTest::newRow("double not a number") << Reader::Double << QByteArray("abc") << QVariant(DBL_MAX) << invalid;
    QTest::newRow("double too large") << Reader::Double << QByteArray("1e999") << QVariant(DBL_MAX) << range;
    QTest::newRow("bool true") << Reader::Bool << QByteArray("7") << QVariant(true) << QByteArray();
    QTest::newRow("bool false") << Reader::Bool << QByteArray("0") << QVariant(false) << QByteArray();
    QTest::newRow("bool not a number") << Reader::Bool << QByteArray("yes") << QVariant(false) << invalid;
    // The number is converted before it is tested for zero, so a value beyond the integer range
    // fails instead of counting as true.
    QTest::newRow("bool too large") << Reader::Bool << QByteArray("99999999999") << QVariant(false) << range;
    QTest::newRow("char") << Reader::Char << QByteArray("AB") << QVariant(int('A')) << QByteArray();
    // There is no first character to return. This is reported as a range error, whereas an empty
    // int field is an invalid argument.
    QTest::newRow("char empty") << Reader::Char << QByteArray() << QVariant(0) << range;
    QTest::newRow("string") << Reader::String << QByteArray(" a b ") << QVariant(QString(" a b ")) << QByteArray();
}

void TestNmea::conversions()
{
    QFETCH(Reader, reader);
    QFETCH(QByteArray, text);
    QFETCH(QVariant, expected);
    QFETCH(QByteArray, error);

    // The comma behind the text closes field 1 and the star closes an empty field 2, hence the
    // count of 2 even when the text is empty. The 00 is not validated in this test.
    Nmea nmea(bytes("$PMVXTEST," + text + ",*00"));
    QCOMPARE(nmea.NumFields(), std::size_t(2));
    // Capturing begins after the parse, so that the text holds what the reader itself writes.
    StderrCapture capture;
    const QVariant value = readField(nmea, reader, 1);
    const QByteArray written = capture.text();
    QCOMPARE(value, expected);
    QCOMPARE(nmea.IsValid(), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(written, QByteArray());
    } else {
        QVERIFY2(written.startsWith(error), written.constData());
        QVERIFY(written.size() > error.size() + 1); // the conversion's own reason follows
        QVERIFY(written.endsWith('\n'));
        QCOMPARE(written.count('\n'), 1);
    }
}

void TestNmea::closeClears()
{
    Nmea nmea(settingsReply);
    nmea.Close();
    // A closed object differs from a default constructed one: both are empty, but the closed one
    // is invalid while the new one below is valid.
    QVERIFY(!nmea.IsValid());
    QCOMPARE(nmea.NumFields(), std::size_t(0));
    QCOMPARE(nmea.GetSentence(), std::string());

    // Index 0 passes the count check but names no stored field: an empty sentence stores none.
    Nmea empty;
    QVERIFY(empty.IsValid());
    StderrCapture capture;
    QCOMPARE(empty.FieldAsString(0), std::string());
    QVERIFY(capture.text().startsWith("Out of range:"));
    QVERIFY(!empty.IsValid());
}

// Positions are split at the hundreds: 4807.038 gives 48 degrees and 7.038 minutes, written as
// 48:07.0380 with the hemisphere letter appended.
void TestNmea::textReaders_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("expected"); // "#31": a text of 31 characters
    QTest::addColumn<bool>("valid");

    QTest::newRow("latitude") << QByteArray("$GPGGA,4807.038,N,01131.000,E,") << "lat"
                              << "48:07.0380N" << true;
    // The degrees lose their leading zero, so 011 becomes 11.
    QTest::newRow("longitude") << QByteArray("$GPGGA,4807.038,N,01131.000,E,") << "lon"
                               << "11:31.0000E" << true;
    QTest::newRow("empty hemisphere") << QByteArray("$GPGGA,4807.038,,01131.000,E,") << "lat"
                                      << "" << false;
    // The degrees of 1e300 have hundreds of digits. The text is cut to 31 characters and still
    // returned, with the flag cleared.
    QTest::newRow("latitude cut at 31") << QByteArray("$GPGGA,1e300,N,0,E,") << "lat"
                                        << "#31" << false;
    QTest::newRow("time") << QByteArray("$GPGGA,123519,") << "time"
                          << "12:35:19" << true;
    // 93000 divided by 10000 leaves hour 9, which is padded with a blank, not a zero.
    QTest::newRow("time one-digit hour") << QByteArray("$GPGGA,93000,") << "time"
                                         << " 9:30:00" << true;
    // The failed conversion yields 18446744073709551615, the largest 64-bit value, which is then
    // split like a time: 15 seconds, 16 minutes and the rest as hours. Text comes back despite the
    // failure, so callers have to look at IsValid.
    QTest::newRow("time not a number") << QByteArray("$GPGGA,abc,") << "time"
                                       << "1844674407370955:16:15" << false;
}

void TestNmea::textReaders()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QString, reader);
    QFETCH(QString, expected);
    QFETCH(bool, valid);

    Nmea nmea(bytes(sentence));
    StderrCapture capture;
    std::string text;
    if (reader == "lat")
        text = nmea.FieldsAsLatString(1, 2);
    else if (reader == "lon")
        text = nmea.FieldsAsLonString(3, 4);
    else
        text = nmea.FieldAsTimeString(1);
    capture.text();
    if (expected == "#31")
        QCOMPARE(int(text.size()), 31);
    else
        QCOMPARE(QString::fromStdString(text), expected);
    QCOMPARE(nmea.IsValid(), valid);
}

enum class Writer { Bool, Char, Long, ULong, String, Double, Status };
Q_DECLARE_METATYPE(Writer)

void TestNmea::writers_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<bool>("valid");

    QTest::newRow("bool true") << Writer::Bool << QVariant(true) << 0 << QByteArray(",1") << true;
    QTest::newRow("bool false") << Writer::Bool << QVariant(false) << 0 << QByteArray(",0") << true;
    QTest::newRow("char") << Writer::Char << QVariant(int('Z')) << 0 << QByteArray(",Z") << true;
    QTest::newRow("long") << Writer::Long << QVariant(qlonglong(-42)) << 0 << QByteArray(",-42") << true;
    // This value does not fit a signed 32-bit integer, so the row relies on a 64-bit long.
    QTest::newRow("long of an unsigned 32-bit value")
        << Writer::Long << QVariant(qlonglong(4294967295LL)) << 0 << QByteArray(",4294967295") << true;
    QTest::newRow("ulong") << Writer::ULong << QVariant(qulonglong(4294967295UL)) << 0 << QByteArray(",4294967295")
                           << true;
    QTest::newRow("double") << Writer::Double << QVariant(3.14159) << 2 << QByteArray(",3.14") << true;
    // 2.5 lies exactly halfway and is rounded to the even digit, 2.
    QTest::newRow("double no decimals") << Writer::Double << QVariant(2.5) << 0 << QByteArray(",2") << true;
    // The comma counts towards the 31 characters, so 30 of the 41 digits remain. The shortened
    // piece is still appended, and the flag is the sole sign of the loss.
    QTest::newRow("double piece cut at 31")
        << Writer::Double << QVariant(1e40) << 0 << QByteArray(",100000000000000003037860284270") << false;
    QTest::newRow("status true") << Writer::Status << QVariant(true) << 0 << QByteArray(",A") << true;
    QTest::newRow("status false") << Writer::Status << QVariant(false) << 0 << QByteArray(",F") << true;
    QTest::newRow("string unchanged, no piece limit")
        << Writer::String << QVariant(QByteArray(60, 'q')) << 0 << QByteArray(",") + QByteArray(60, 'q') << true;
}

void TestNmea::writers()
{
    QFETCH(Writer, writer);
    QFETCH(QVariant, value);
    QFETCH(int, precision);
    QFETCH(QByteArray, appended);
    QFETCH(bool, valid);

    // The address has no trailing comma because the Add methods put one in front of their own
    // piece.
    Nmea nmea("$PMVXTEST");
    std::size_t length = 0;
    switch (writer) {
    case Writer::Bool:
        length = nmea.AddBool(value.toBool());
        break;
    case Writer::Char:
        length = nmea.AddChar(char(value.toInt()));
        break;
    case Writer::Long:
        length = nmea.AddLong(long(value.toLongLong()));
        break;
    case Writer::ULong:
        length = nmea.AddULong(value.toULongLong());
        break;
    case Writer::String:
        length = nmea.AddString(value.toByteArray().toStdString());
        break;
    case Writer::Double:
        length = nmea.AddDouble(value.toDouble(), unsigned(precision));
        break;
    case Writer::Status:
        length = nmea.AddStatus(value.toBool());
        break;
    }
    const QByteArray expected = "$PMVXTEST" + appended;
    QCOMPARE(QByteArray::fromStdString(nmea.GetSentence()), expected);
    // The methods return the length of the whole sentence, not of the piece: "$PMVXTEST,1" gives
    // 11.
    QCOMPARE(int(length), expected.size());
    QCOMPARE(nmea.IsValid(), valid);
}

// The limit is exclusive: 161 characters pass and 162 do not.
void TestNmea::lengthLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    QTest::newRow("161") << 161 << true;
    QTest::newRow("162") << 162 << false;
    QTest::newRow("200") << 200 << false;
}

void TestNmea::lengthLimit()
{
    QFETCH(int, length);
    QFETCH(bool, valid);

    // Grown from numeric pieces of at most 31 characters, then topped up to the length.
    Nmea nmea("$PMVXTEST");
    // Each round adds a comma and ten digits, 11 characters. For length 161 the sentence grows
    // from 9 to 152 and stops, since 152 + 12 is no longer below 161.
    while (nmea.GetSentence().size() + 12 < std::size_t(length))
        nmea.AddULong(1234567890UL);
    // For length 200 the sentence has reached 196 here, so the numeric writer must have cleared
    // the flag without a call to VerifyLength.
    QCOMPARE(nmea.IsValid(), nmea.GetSentence().size() < 162);
    // The 1 is for the comma AddString writes. The margin of 12 in the loop keeps the rest at 1 or
    // more, so the unsigned subtraction cannot wrap; for 161 it is 161 - 152 - 1 = 8.
    const std::size_t rest = std::size_t(length) - nmea.GetSentence().size() - 1;
    QCOMPARE(int(nmea.AddString(std::string(rest, '7'))), length);
    QCOMPARE(int(nmea.VerifyLength()), length);
    QCOMPARE(nmea.IsValid(), valid);

    // The flag does not travel with the text, so VerifyLength has to reach the same verdict on a
    // newly parsed sentence.
    Nmea parsed(nmea.GetSentence());
    parsed.VerifyLength();
    QCOMPARE(parsed.IsValid(), valid);
}

void TestNmea::addChecksum()
{
    // XOR of "PMVXBEEP": 0x50^0x4D^0x56^0x58^0x42^0x45^0x45^0x50 = 0x01.
    Nmea beep("$PMVXBEEP");
    beep.AddChecksum();
    QCOMPARE(beep.GetSentence(), std::string("$PMVXBEEP*01"));

    Nmea settings("$PMVXSETTINGS");
    for (long value : {1L, 5000L, 1500L, 30L, 29L})
        settings.AddLong(value);
    settings.AddChecksum();
    // The built sentence must equal the independently written one byte for byte, including the
    // zero that pads the checksum 2 to 02.
    QCOMPARE(settings.GetSentence(), std::string(settingsReply));
    QVERIFY(Nmea(settings.GetSentence()).ChecksumValidate());
}

void TestNmea::copyIsResplit()
{
    Nmea original("$GPGGA,abc,N,");
    StderrCapture capture;
    // Reading abc as a number clears the flag of the original, which is the state the copies below
    // must not inherit.
    original.FieldAsInt(1);
    original.FieldAsTimeString(1);
    capture.text();
    QVERIFY(!original.IsValid());

    // A copy takes the text and parses it again, so it starts out valid. Code that needs to know
    // about an earlier failure must ask the original.
    Nmea copy(original);
    QVERIFY(copy.IsValid());
    QCOMPARE(copy.NumFields(), std::size_t(2));
    QCOMPARE(copy.FieldAsString(2), std::string("N"));
    Nmea assigned;
    assigned = original;
    QVERIFY(assigned.IsValid());
    QCOMPARE(assigned.GetSentence(), original.GetSentence());
}

void TestNmea::printShowsFields()
{
    QTemporaryFile out;
    QVERIFY(out.open());
    // Output still buffered from before would otherwise end up in the file once descriptor 1 is
    // redirected.
    std::fflush(stdout);
    // This duplicate keeps the real standard output reachable, so that it can be put back
    // afterwards.
    const int saved = ::dup(1);
    ::dup2(out.handle(), 1);
    Nmea("$PMVXNUMDATA,12*7A").Print();
    // Both the C and the C++ buffers must be emptied while descriptor 1 still points to the file,
    // or the printed text would miss it.
    std::fflush(stdout);
    std::cout.flush();
    ::dup2(saved, 1);
    ::close(saved);
    // Standard output is already restored at this point, so a failing comparison is reported in
    // the normal place.
    out.seek(0);
    // The printed count of 1 leaves out the address, although the list begins with it.
    QCOMPARE(out.readAll(), QByteArray("Sentence:$PMVXNUMDATA,12*7A\n1 Fields: $PMVXNUMDATA,12,\n"));
}

// The condition allows an index equal to the count, because index 0 is the address and the last
// field carries the count as its index. For the two position readers the expected condition is the
// one on the hemisphere index.
void TestNmea::readerBeyondCountAsserts_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("condition");
    for (const char* reader : {"FieldAsString", "FieldAsInt", "FieldAsLong", "FieldAsULong", "FieldAsDouble",
                               "FieldAsBool", "FieldAsChar", "FieldAsTimeString"})
        QTest::newRow(reader) << reader << "field <= num_fields_";
    QTest::newRow("FieldsAsLatString") << "FieldsAsLatString"
                                       << "ns_field <= num_fields_";
    QTest::newRow("FieldsAsLonString") << "FieldsAsLonString"
                                       << "ew_field <= num_fields_";
}

// The codec is built with its assertions into a small probe program, which calls the reader
// with an index beyond the count.
void TestNmea::readerBeyondCountAsserts()
{
    QFETCH(QString, reader);
    QFETCH(QString, condition);

    QProcess probe;
    probe.start(QStringLiteral(MAROVEX_BIN_DIR "/nmea_assert_probe"), {reader});
    QVERIFY(probe.waitForFinished(10000));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    // A failed assertion aborts the process, which QProcess reports as a crash. A probe that
    // returned normally, with whatever exit code, would fail here.
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
    QVERIFY2(errors.contains(reader), qPrintable(errors));
    QVERIFY2(errors.contains(QLatin1String("nmea0183")), qPrintable(errors));
    QVERIFY2(errors.contains(condition), qPrintable(errors));
}

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included below.
MAROVEX_TEST_MAIN(TestNmea)
#include "tst_nmea0183.moc"
