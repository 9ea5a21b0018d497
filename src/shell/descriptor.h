#pragma once

#include <QString>

#include <unistd.h>

// An open file descriptor, closed when it goes; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// Opens relative (clean, inside) below the folder root one name at a time, never following a link: a link on the way
// is resolved, and what it leads to opened in turn when it lies inside root. -1 with errno EXDEV when it leads out,
// so that nothing outside is ever opened; with the system's errno otherwise. A FIFO is not waited for.
int openBelow(const QString& root, const QString& relative);

// Raises this process's limit of open files towards wanted, as far as its hard limit allows: a copy job keeps each
// batch's copies open until they are checked. The limit it has now.
long raiseOpenFileLimit(long wanted);
