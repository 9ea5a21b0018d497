// Feeds arbitrary bytes to the sentence codec and the record parser; the properties checked
// here trap, so libFuzzer reports them like a crash.

#include "nmea0183.h"
#include "record.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void readEveryField(Nmea& nmea)
{
    const std::size_t count = nmea.NumFields();
    for (std::size_t i = 0; i <= count && i < 40; ++i) {
        nmea.FieldAsString(i);
        nmea.FieldAsInt(i);
        nmea.FieldAsLong(i);
        nmea.FieldAsULong(i);
        nmea.FieldAsDouble(i);
        nmea.FieldAsBool(i);
        nmea.FieldAsChar(i);
        require(nmea.FieldAsTimeString(i).size() < Nmea::kPieceSize);
    }
    if (count >= 2) {
        require(nmea.FieldsAsLatString(1, 2).size() < Nmea::kPieceSize);
        require(nmea.FieldsAsLonString(1, 2).size() < Nmea::kPieceSize);
    }
}

std::string withChecksum(const std::string& body)
{
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "*%02X", sum & 0xFF);
    return "$" + body + tail;
}

void checkRecord(const std::string& line)
{
    Record record(QString::fromUtf8(line.data(), int(line.size())));
    record.correctTimestamp(record.timestamp ^ 0x5A5A5A5A);
    const QString csv = record.toCSV();
    require(csv.endsWith(QLatin1String("\r\n")));
    require(csv.count(QLatin1Char(',')) == 10); // no value may carry a comma
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cerr.setstate(std::ios::badbit); // conversion failures are reported on stderr by design
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    Nmea nmea(text);
    nmea.ChecksumCalculate();
    const long received = nmea.ChecksumGet();
    require(received >= -1);
    nmea.ChecksumValidate();
    nmea.VerifyLength();
    readEveryField(nmea);
    Nmea copy(nmea);
    require(copy.GetSentence() == nmea.GetSentence() && copy.NumFields() == nmea.NumFields());

    // A built sentence always carries a checksum that its own parse accepts, when the text
    // appended holds no delimiter or terminator.
    Nmea built("$PMVXTEST");
    built.AddLong(long(size));
    built.AddDouble(size ? double(data[0]) / 7.0 : 0.0, size ? data[0] % 20 : 2);
    built.AddString(text.substr(0, 100));
    built.AddChecksum();
    if (text.substr(0, 100).find_first_of(std::string("*\0\r\n", 4)) == std::string::npos)
        require(Nmea(built.GetSentence()).ChecksumValidate());

    checkRecord(text);
    checkRecord(withChecksum("PMVXDATA," + text));
    return 0;
}
