#pragma once

// Helpers of the link tests: what went to standard error, and which log lines were written.

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QtTest>

#include "paths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Everything written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = ::dup(2);
        ::dup2(file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray text()
    {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

// The messages logged through Qt while it lives, as "Level: text" lines.
class LogCapture {
public:
    LogCapture()
    {
        clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return store();
    }
    static bool contains(const QString& line) { return lines().contains(line); }
    static int count(const QString& line) { return lines().count(line); }
    static void clear()
    {
        QMutexLocker lock(&mutex());
        store().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        const char* level = type == QtWarningMsg ? "Warning" : type == QtInfoMsg ? "Info" : "Other";
        QMutexLocker lock(&mutex());
        store().append(QStringLiteral("%1: %2").arg(QLatin1String(level), message));
    }
    static QStringList& store()
    {
        static QStringList lines;
        return lines;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    QtMessageHandler previous = nullptr;
};

// Makes a device path known to the link, as a user would in the INI file.
inline void setConfiguredPorts(const QStringList& paths)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SerialPorts"), paths.join(QLatin1Char(',')));
    settings.sync();
}

// The device side of a pseudo-terminal; the link opens the other side by its path.
class DeviceSide {
public:
    DeviceSide()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(ptsname(master));
        // Raw before the link opens it, so nothing is echoed or translated in between.
        const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        ::close(slave);
    }
    ~DeviceSide()
    {
        if (writer.joinable())
            writer.join();
        if (master >= 0)
            ::close(master);
    }
    bool isValid() const { return master >= 0; }
    QString device() const { return path; }

    // Writes the pieces one after another with a short pause, from another thread, while the
    // link blocks in its reads.
    void send(const QList<QByteArray>& pieces)
    {
        writer = std::thread([this, pieces] {
            for (const QByteArray& piece : pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const ssize_t ignored = ::write(master, piece.constData(), size_t(piece.size()));
                (void)ignored;
            }
        });
    }
    void waitSent()
    {
        if (writer.joinable())
            writer.join();
    }

    // What the link sent, waiting until `expected` bytes came or a second passed.
    QByteArray receive(int expected)
    {
        QByteArray data;
        for (int i = 0; i < 100 && data.size() < expected; ++i) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 10) > 0) {
                char buffer[512];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    data.append(buffer, int(n));
            }
        }
        return data;
    }

private:
    int master = -1;
    QString path;
    std::thread writer;
};

// A reply sentence: "$", the body, "*", its checksum, CR LF.
inline QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}
