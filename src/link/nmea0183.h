#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Builds and parses NMEA 0183 style sentences ("$ADDRESS,field,...*hh"). Works on byte strings;
// callers convert (UTF-8 in, ASCII out). Knows nothing of ports or of the controller's commands.
class Nmea {
public:
    Nmea();
    explicit Nmea(const std::string& sentence);
    Nmea(const Nmea& other);
    Nmea& operator=(const Nmea& other);

    void Init(const std::string& sentence);
    // Init, then valid exactly when the checksum matches and there are at least min_fields data fields.
    bool InitAndValidate(const std::string& sentence, std::size_t min_fields);
    void Terminate0();
    std::size_t SplitFields();
    std::string GetSentence() const;
    std::size_t NumFields() const;
    bool IsValid() const;
    std::size_t VerifyLength();
    void Close();
    void Print() const;

    unsigned ChecksumCalculate() const;
    long ChecksumGet() const;
    bool ChecksumValidate();
    void AddChecksum();

    // Readers: index 0 is the address field; an index beyond NumFields() is a programming error.
    std::string FieldAsString(std::size_t field);
    int FieldAsInt(std::size_t field);
    long FieldAsLong(std::size_t field);
    unsigned long FieldAsULong(std::size_t field);
    double FieldAsDouble(std::size_t field);
    bool FieldAsBool(std::size_t field);
    char FieldAsChar(std::size_t field);
    std::string FieldsAsLatString(std::size_t lat_field, std::size_t ns_field);
    std::string FieldsAsLonString(std::size_t lon_field, std::size_t ew_field);
    std::string FieldAsTimeString(std::size_t field);

    // Writers append "," and the value and return the new sentence length.
    std::size_t AddBool(bool value);
    std::size_t AddChar(char value);
    std::size_t AddLong(long value);
    std::size_t AddULong(unsigned long value);
    std::size_t AddString(const std::string& value);
    std::size_t AddDouble(double value, unsigned precision);
    std::size_t AddStatus(bool value);

    static constexpr std::size_t kMaxLength = 162; // this many characters or more is invalid
    static constexpr std::size_t kPieceSize = 32;  // buffer of one formatted piece, NUL included

private:
    std::size_t AddPiece(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::size_t CheckLength();
    std::string& StoreText(std::string& buffer, const char* text, int length);
    std::string PositionString(std::size_t value_field, std::size_t hemisphere_field, std::string& buffer);

    std::string sentence_;
    std::vector<std::string> fields_;
    std::size_t num_fields_ = 0;
    std::string lat_text_;
    std::string lon_text_;
    std::string time_text_;
    bool valid_ = false;
};
