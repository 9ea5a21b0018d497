/*
 * Parses and builds comma-separated sentences that end in '*' and a hex checksum. Init takes a
 * text, splits it into fields_ and sets valid_, and the readers convert single entries of that
 * split. The writers extend sentence_ alone, so what they add is not in fields_ until the text is
 * split again. Failed conversions and oversized text clear valid_, which stays cleared until Init
 * runs again, so a caller can do a series of reads or writes and test IsValid once at the end.
 */
#include "nmea0183.h"

#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

// NUL counts as an end because Terminate0 turns line ends into NULs without shortening the string.
bool IsTerminator(char c)
{
    return c == '\0' || c == '\n' || c == '\r';
}

void ReportFailure(const char* kind, const std::exception& e)
{
    std::cerr << kind << e.what() << '\n';
}

// Runs one conversion; a failure is reported on standard error, clears the flag and yields the sentinel.
template <typename T, typename Convert>
T Convert_(const std::vector<std::string>& fields, std::size_t field, T sentinel, bool& valid, Convert convert)
{
    try {
        // A missing field (at) and a number too large for its type (std::stoi and its kin) both
        // throw out_of_range and share one handler. Text after a leading number is ignored, so
        // "12x" reads as 12.
        return convert(fields.at(field));
    } catch (const std::invalid_argument& e) {
        ReportFailure("Invalid argument:", e);
    } catch (const std::out_of_range& e) {
        ReportFailure("Out of range:", e);
    }
    valid = false;
    return sentinel;
}

} // namespace

Nmea::Nmea()
{
    Init("");
}

Nmea::Nmea(const std::string& sentence)
{
    Init(sentence);
}

Nmea::Nmea(const Nmea& other)
{
    // The text is parsed again instead of copying the members, so the copy starts out valid
    // whatever the source's flag says.
    Init(other.sentence_);
}

Nmea& Nmea::operator=(const Nmea& other)
{
    if (this != &other) {
        const std::string copy = other.sentence_;
        Init(copy);
    }
    return *this;
}

void Nmea::Init(const std::string& sentence)
{
    // The argument must not refer to this object's own sentence_, which is emptied here before the
    // text is taken over.
    sentence_.clear();
    fields_.clear();
    num_fields_ = 0;
    valid_ = false;
    sentence_ = sentence;
    Terminate0();
    num_fields_ = SplitFields();
    lat_text_.clear();
    lon_text_.clear();
    time_text_.clear();
    valid_ = true;
}

bool Nmea::InitAndValidate(const std::string& sentence, std::size_t min_fields)
{
    Init(sentence);
    // ChecksumGet gives -1 when there is no readable checksum, which cannot equal a calculated
    // value of 0 to 255.
    valid_ = static_cast<long>(ChecksumCalculate()) == ChecksumGet() && num_fields_ >= min_fields;
    return valid_;
}

void Nmea::Terminate0()
{
    for (char& c : sentence_)
        if (IsTerminator(c))
            c = '\0';
}

// A field is stored only when a ',' or '*' follows it: "$X,1,2*5C" gives "$X", "1" and "2", and
// the checksum digits stay out. Without a '*', the text after the last comma is not stored either.
std::size_t Nmea::SplitFields()
{
    fields_.clear();
    std::size_t pos = 0;
    while (true) {
        const std::size_t delimiter = sentence_.find_first_of(",*", pos);
        if (delimiter == std::string::npos)
            break;
        fields_.push_back(sentence_.substr(pos, delimiter - pos));
        pos = delimiter + 1;
    }
    // The address at index 0 is not counted, so the count is also the highest index a reader may
    // use.
    return fields_.size() >= 2 ? fields_.size() - 1 : 0;
}

std::string Nmea::GetSentence() const
{
    return sentence_;
}

std::size_t Nmea::NumFields() const
{
    return num_fields_;
}

bool Nmea::IsValid() const
{
    return valid_;
}

std::size_t Nmea::VerifyLength()
{
    return CheckLength();
}

void Nmea::Close()
{
    sentence_.clear();
    fields_.clear();
    num_fields_ = 0;
    valid_ = false;
}

void Nmea::Print() const
{
    // c_str() ends the output at the first NUL, leaving out the ones Terminate0 put in.
    std::cout << "Sentence:" << sentence_.c_str() << '\n';
    std::cout << num_fields_ << " Fields: ";
    for (const std::string& field : fields_)
        std::cout << field.c_str() << ',';
    std::cout << '\n';
}

unsigned Nmea::ChecksumCalculate() const
{
    // XOR of the characters between '$' and '*', both excluded: "$AB*" gives 0x41 ^ 0x42 = 0x03.
    unsigned sum = 0;
    std::size_t i = (!sentence_.empty() && sentence_[0] == '$') ? 1 : 0;
    for (; i < sentence_.size(); ++i) {
        const char c = sentence_[i];
        if (c == '*' || IsTerminator(c))
            break;
        sum ^= static_cast<unsigned char>(c);
    }
    return sum & 0xFFu;
}

// Gives -1 when the '*' is missing, a line end comes before it, or a character after it is not a
// hex digit. "*1F" reads as 1, then 1 * 16 + 15 = 31.
long Nmea::ChecksumGet() const
{
    std::size_t i = 0;
    while (i < sentence_.size() && sentence_[i] != '*') {
        if (IsTerminator(sentence_[i]))
            return -1;
        ++i;
    }
    if (i >= sentence_.size())
        return -1;
    ++i; // past '*'
    long value = 0;
    bool digits = false;
    for (; i < sentence_.size() && !IsTerminator(sentence_[i]); ++i) {
        const char c = sentence_[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        digits = true;
        // Any number of digits is read; a long one saturates, and can never match 8 bits anyway.
        value = value > (LONG_MAX - digit) / 16 ? LONG_MAX : value * 16 + digit;
    }
    // A '*' with nothing after it is no checksum, not a checksum of zero.
    return digits ? value : -1;
}

bool Nmea::ChecksumValidate()
{
    // A match leaves valid_ as it was, so an earlier failure is not forgotten.
    const long received = ChecksumGet();
    if (received < 0 || static_cast<long>(ChecksumCalculate()) != received) {
        valid_ = false;
        return false;
    }
    return true;
}

void Nmea::AddChecksum()
{
    char text[8];
    // Call this last: the calculation stops at the first '*', so anything appended afterwards is
    // not covered by the checksum.
    const unsigned long checksum = ChecksumCalculate() & 0xFFul;
    std::snprintf(text, sizeof text, "*%02lX", checksum);
    sentence_ += text;
    CheckLength();
}

std::string Nmea::FieldAsString(std::size_t field)
{
    // Index 0 passes even for an empty sentence; at() then throws, and the caller gets the
    // sentinel.
    assert(field <= num_fields_);
    return Convert_(fields_, field, std::string(), valid_, [](const std::string& text) { return text; });
}

int Nmea::FieldAsInt(std::size_t field)
{
    assert(field <= num_fields_);
    return Convert_(fields_, field, INT_MAX, valid_, [](const std::string& text) { return std::stoi(text); });
}

long Nmea::FieldAsLong(std::size_t field)
{
    assert(field <= num_fields_);
    return Convert_(fields_, field, LONG_MAX, valid_, [](const std::string& text) { return std::stol(text); });
}

unsigned long Nmea::FieldAsULong(std::size_t field)
{
    assert(field <= num_fields_);
    return Convert_(fields_, field, ULONG_MAX, valid_, [](const std::string& text) { return std::stoul(text); });
}

double Nmea::FieldAsDouble(std::size_t field)
{
    assert(field <= num_fields_);
    return Convert_(fields_, field, DBL_MAX, valid_, [](const std::string& text) { return std::stod(text); });
}

bool Nmea::FieldAsBool(std::size_t field)
{
    assert(field <= num_fields_);
    // The field must be a number, and anything but 0 is true; a letter gives false and clears
    // valid_.
    return Convert_(fields_, field, false, valid_, [](const std::string& text) { return std::stoi(text) != 0; });
}

char Nmea::FieldAsChar(std::size_t field)
{
    assert(field <= num_fields_);
    // at(0) throws on an empty field, so here it is a failure, while FieldAsString accepts it.
    return Convert_(fields_, field, '\0', valid_, [](const std::string& text) { return text.at(0); });
}

std::string Nmea::FieldsAsLatString(std::size_t lat_field, std::size_t ns_field)
{
    assert(ns_field <= num_fields_);
    return PositionString(lat_field, ns_field, lat_text_);
}

std::string Nmea::FieldsAsLonString(std::size_t lon_field, std::size_t ew_field)
{
    assert(ew_field <= num_fields_);
    return PositionString(lon_field, ew_field, lon_text_);
}

std::string Nmea::PositionString(std::size_t value_field, std::size_t hemisphere_field, std::string& buffer)
{
    // Emptied first, so that a failed hemisphere does not return the previous position.
    buffer.clear();
    const char hemisphere =
        Convert_(fields_, hemisphere_field, '\0', valid_, [](const std::string& text) { return text.at(0); });
    if (hemisphere == '\0')
        return buffer;
    // ddmm.mmmm: degrees times 100 plus minutes.
    const double value = FieldAsDouble(value_field);
    double degrees = 0;
    // 4807.038 with 'N' splits at 48.07038 into 48 degrees and 7.038 minutes, giving
    // "48:07.0380N".
    const double fraction = std::modf(value / 100.0, &degrees);
    char text[kPieceSize];
    const int length = std::snprintf(text, sizeof text, "%2.0f%c%07.4f%c", degrees, ':', 100.0 * fraction, hemisphere);
    return StoreText(buffer, text, length);
}

std::string Nmea::FieldAsTimeString(std::size_t field)
{
    assert(field <= num_fields_);
    const unsigned long hhmmss = FieldAsULong(field);
    char text[kPieceSize];
    // 93005 becomes " 9:30:05", the hour padded with a space. A fraction of a second is lost, as
    // the conversion stops at the point.
    const int length = std::snprintf(text, sizeof text, "%2ld:%02ld:%02ld", static_cast<long>(hhmmss / 10000),
                                     static_cast<long>((hhmmss / 100) % 100), static_cast<long>(hhmmss % 100));
    return StoreText(time_text_, text, length);
}

std::string& Nmea::StoreText(std::string& buffer, const char* text, int length)
{
    // snprintf returns the length the full text would need, so kPieceSize or more means it was
    // cut. The part that fitted is kept, but valid_ is cleared.
    if (length < 0) {
        buffer.clear();
        valid_ = false;
    } else if (static_cast<std::size_t>(length) >= kPieceSize) {
        buffer.assign(text, kPieceSize - 1);
        valid_ = false;
    } else {
        buffer.assign(text, static_cast<std::size_t>(length));
    }
    return buffer;
}

// Formats into a fixed buffer, so one piece holds at most 31 characters, its comma included. A
// longer one, such as 1e40 from AddDouble, is appended cut and clears valid_.
std::size_t Nmea::AddPiece(const char* format, ...)
{
    char text[kPieceSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) {
        valid_ = false;
    } else if (static_cast<std::size_t>(length) >= kPieceSize) {
        sentence_.append(text, kPieceSize - 1);
        valid_ = false;
    } else {
        sentence_.append(text, static_cast<std::size_t>(length));
    }
    return CheckLength();
}

std::size_t Nmea::CheckLength()
{
    // The sentence is not shortened; 161 characters is the longest that stays valid.
    if (sentence_.size() >= kMaxLength)
        valid_ = false;
    return sentence_.size();
}

std::size_t Nmea::AddBool(bool value)
{
    return AddPiece(",%d", value ? 1 : 0);
}

std::size_t Nmea::AddChar(char value)
{
    return AddPiece(",%c", value);
}

std::size_t Nmea::AddLong(long value)
{
    return AddPiece(",%ld", value);
}

std::size_t Nmea::AddULong(unsigned long value)
{
    return AddPiece(",%lu", value);
}

std::size_t Nmea::AddString(const std::string& value)
{
    // Appended directly, so the text is not bound by kPieceSize. It must hold no ',' or '*', which
    // would be taken as delimiters.
    sentence_ += ',';
    sentence_ += value;
    return CheckLength();
}

std::size_t Nmea::AddDouble(double value, unsigned precision)
{
    // The '*' in the format takes its precision from an int argument, hence the cast.
    return AddPiece(",%0.*f", static_cast<int>(precision), value);
}

std::size_t Nmea::AddStatus(bool value)
{
    return AddPiece(",%c", value ? 'A' : 'F');
}
