#include "logging.h"

#include "appscreen.h"
#include "paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QException>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Atomic because messages can arrive on several threads while setLogEcho changes it.
std::atomic<bool> echoToStandardError{true};
}

void setLogEcho(bool echo)
{
    echoToStandardError = echo;
}

namespace {

// The log file stays open between messages: opening and closing it for every line cost more than the line.
QMutex logMutex;
QString openPath; // under logMutex
int logDescriptor = -1;

void closeLog()
{
    if (logDescriptor >= 0)
        ::close(logDescriptor);
    logDescriptor = -1;
    openPath.clear();
}

// Appends line to the log file at path in one write, so that lines from several threads never mix inside a line;
// reopened when the path changes or the file was removed or renamed meanwhile.
void appendToLog(const QString& path, const QByteArray& line)
{
    QMutexLocker lock(&logMutex);
    struct stat status;
    if (logDescriptor >= 0 && (openPath != path || ::fstat(logDescriptor, &status) != 0 || status.st_nlink == 0))
        closeLog();
    if (logDescriptor < 0) {
        logDescriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (logDescriptor < 0)
            return;
        openPath = path;
    }
    for (qsizetype done = 0; done < line.size();) {
        const ssize_t put = ::write(logDescriptor, line.constData() + done, size_t(line.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += put;
    }
}

// "yyyy-MM-dd hh:mm:ss.zzz" in local time through the C library, the time zone read at the first message:
// QDateTime's local conversions read the zone's file again for every line.
QString localTimestamp()
{
    static const bool zoneRead = [] {
        ::tzset();
        return true;
    }();
    Q_UNUSED(zoneRead);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    if (!::localtime_r(&now.tv_sec, &local))
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    char text[80]; // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
    return QString::fromLatin1(text);
}

} // namespace

void AppMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString timestamp = localTimestamp();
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
    const QString line = format.arg(timestamp, text);

    if (echoToStandardError) {
        const QByteArray latin = line.toLatin1();
        if (!context.file)
            std::fprintf(stderr, "%s\n", latin.constData());
        else
            std::fprintf(stderr, "%s\t(%s:%u)\n", latin.constData(), context.file, unsigned(context.line));
    }

    // The newline goes with the line, in the same write.
    appendToLog(getLogFilePath(), (line + QLatin1Char('\n')).toLocal8Bit());

    if (type == QtFatalMsg)
        std::abort();
}

void resetLog()
{
    {
        QMutexLocker lock(&logMutex);
        closeLog();
    }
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
