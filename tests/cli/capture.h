#pragma once

#include <QByteArray>

#include <cstdio>

// A stream whose bytes can be read back; not a terminal, so it counts as 80 columns.
struct Capture {
    std::FILE* file = std::tmpfile();
    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() { std::fclose(file); }
    QByteArray bytes() const
    {
        std::fflush(file);
        const long size = std::ftell(file);
        QByteArray data(int(size), '\0');
        std::rewind(file);
        const size_t read = std::fread(data.data(), 1, size_t(size), file);
        std::fseek(file, 0, SEEK_END);
        return data.left(int(read));
    }
};
