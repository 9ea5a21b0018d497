// Calls one codec reader with an index beyond the field count; built with assertions on, so the
// codec's assertion text can be checked from outside.
#include "nmea0183.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s READER\n", argv[0]);
        return 2;
    }
    Nmea nmea("$PMVXTEST,1,N,*00"); // two data fields
    const char* reader = argv[1];
    const std::size_t beyond = nmea.NumFields() + 1;
    if (!std::strcmp(reader, "FieldAsString"))
        nmea.FieldAsString(beyond);
    else if (!std::strcmp(reader, "FieldAsInt"))
        nmea.FieldAsInt(beyond);
    else if (!std::strcmp(reader, "FieldAsLong"))
        nmea.FieldAsLong(beyond);
    else if (!std::strcmp(reader, "FieldAsULong"))
        nmea.FieldAsULong(beyond);
    else if (!std::strcmp(reader, "FieldAsDouble"))
        nmea.FieldAsDouble(beyond);
    else if (!std::strcmp(reader, "FieldAsBool"))
        nmea.FieldAsBool(beyond);
    else if (!std::strcmp(reader, "FieldAsChar"))
        nmea.FieldAsChar(beyond);
    else if (!std::strcmp(reader, "FieldAsTimeString"))
        nmea.FieldAsTimeString(beyond);
    else if (!std::strcmp(reader, "FieldsAsLatString"))
        nmea.FieldsAsLatString(1, beyond); // the value field is fine, the hemisphere field is not
    else if (!std::strcmp(reader, "FieldsAsLonString"))
        nmea.FieldsAsLonString(1, beyond);
    else
        return 2;
    return 0; // not reached when the assertion holds
}
