/*
 * Sends Qt's log messages to the log file and, while the echo is on, to standard error.
 * logEnvironment logs through qInfo, so its lines reach the file only once AppMessageHandler is
 * installed as Qt's message handler. resetLog deletes the file that the handler appends to, so
 * call it before the messages that should be kept; the next message creates the file again.
 */
#include "logging.h"

#include "appscreen.h"
#include "paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QException>
#include <QFile>
#include <QSysInfo>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Atomic because messages can arrive on several threads while setLogEcho changes it.
std::atomic<bool> echoToStandardError{true};
}

void setLogEcho(bool echo)
{
    echoToStandardError = echo;
}

void AppMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // Characters that the local 8-bit encoding cannot hold are replaced here, for both the echo
    // and the file.
    const QString text = QString::fromLocal8Bit(message.toLocal8Bit());
    QString format;
    switch (type) {
    case QtDebugMsg:
        format = QStringLiteral("%1 Debug: %2");
        break;
    case QtWarningMsg:
        format = QStringLiteral("%1 Warning: %2");
        break;
    case QtCriticalMsg:
        format = QStringLiteral("%1 Critical: %2");
        break;
    case QtFatalMsg:
        format = QStringLiteral("%1 Fatal: %2");
        break;
    case QtInfoMsg:
        format = QStringLiteral("%1 Info: %2");
        break;
    }
    // Both places are filled in one pass, so a "%1" inside the message text stays as it is.
    const QString line = format.arg(timestamp, text);

    // Used for the echo only, where characters outside Latin-1 are lost; the file is written from
    // line itself.
    const QByteArray latin = line.toLatin1();
    // The source position is there only when Qt was given one; release builds leave it out by
    // default, and file is then null.
    if (echoToStandardError) {
        if (!context.file)
            std::fprintf(stderr, "%s\n", latin.constData());
        else
            std::fprintf(stderr, "%s\t(%s:%u)\n", latin.constData(), context.file, unsigned(context.line));
    }

    // One open, one append, one close per message: lines from several threads
    // never mix inside a line. The newline goes with the line: a stream flushes
    // a long text on its own, which would leave the newline for a second append.
    QFile file(getLogFilePath());
    // Append keeps the earlier messages. When the file cannot be opened, the message is missing
    // from it without a report.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&file);
        out << line + QLatin1Char('\n');
        out.flush();
        file.close();
    }

    // Comes last, so that the fatal message is in the file before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}

void resetLog()
{
    try {
        const QString path = getLogFilePath();
        if (QFile::exists(path))
            QFile::remove(path);
    } catch (const QException& e) {
        qWarning() << e.what();
    }
}

// Call it after AppScreen::init; before that, both paths are still empty.
void logEnvironment(const QString& name, const QString& version, const AppScreen& screen)
{
    // Each statement is a message of its own, with its own time stamp. QDebug puts a space between
    // the parts and quotes a QString, giving AppName: "name".
    qInfo() << "AppName:" << name;
    qInfo() << "AppVersion:" << version;
    qInfo() << "AppExecutable:" << screen.appExecutable;
    qInfo() << "AppDirectory:" << screen.appDirectory;
    qInfo() << "WorkingDirectory:" << QDir::currentPath();
    qInfo() << "CpuArchitecture:" << QSysInfo::currentCpuArchitecture();
    qInfo() << "KernelType:" << QSysInfo::kernelType();
    qInfo() << "KernelVersion:" << QSysInfo::kernelVersion();
    // The one line with two values: product type, then version.
    qInfo() << "OperatingSystem:" << QSysInfo::productType() << QSysInfo::productVersion();
    qInfo() << "PhysicalSizeHeight:" << screen.physicalSizeHeight;
    qInfo() << "PhysicalDpi:" << screen.physicalDpi;
    qInfo() << "LogicalDpi:" << screen.logicalDpi;
    qInfo() << "SizeHeight:" << screen.sizeHeight;
    qInfo() << "GeometryHeight:" << screen.geometryHeight;
    qInfo() << "AvailableSizeHeight:" << screen.availableSizeHeight;
    qInfo() << "AvailableGeometryHeight:" << screen.availableGeometryHeight;
    qInfo() << "AvailableVirtualGeometryHeight:" << screen.availableVirtualGeometryHeight;
    qInfo() << "AvailableVirtualSizeHeight:" << screen.availableVirtualSizeHeight;
    qInfo() << "VirtualGeometryHeight:" << screen.virtualGeometryHeight;
    qInfo() << "VirtualSizeHeight:" << screen.virtualSizeHeight;
    qInfo() << "CalculatedScaleFactor:" << screen.calculatedScaleFactor;
    qInfo() << "SettingsScaleFactor:" << screen.settingsScaleFactor;
    qInfo() << "ScaleFactor:" << screen.scaleFactor;
}
