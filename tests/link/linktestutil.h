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

#include <cstdio>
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
