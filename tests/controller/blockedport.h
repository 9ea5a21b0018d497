#pragma once

// A pseudo-terminal whose far end never reads and whose output queue is full:
// the port opens, but nothing written to it can leave (a stalled adapter).

#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class BlockedPort {
public:
    BlockedPort()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        filler = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (filler < 0)
            return;
        termios raw;
        ::tcgetattr(filler, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(filler, TCSANOW, &raw);
        char block[1024] = {};
        while (::write(filler, block, sizeof block) > 0) {
        }
        ready = true;
    }
    ~BlockedPort()
    {
        if (filler >= 0)
            ::close(filler);
        if (master >= 0)
            ::close(master);
    }
    BlockedPort(const BlockedPort&) = delete;
    BlockedPort& operator=(const BlockedPort&) = delete;

    bool ready = false;
    QString path;

private:
    int master = -1;
    int filler = -1;
};
