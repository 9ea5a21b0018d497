/*
 * Works out where the application keeps its files and remembers each answer in a global string,
 * where empty means not yet known. The INI and log files hang off the support folder, while the
 * templates folder is looked for beside the application first and in the support folder second.
 * Asking for a path can therefore fill other caches on the way.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QException>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

QString appPath;
QString applicationSupportPath;
QString iniFilePath;
QString logFilePath;
QString templatesPath;

// Also moves the process's working directory, so relative paths resolve against the application
// folder afterwards. Caches already derived from an earlier appPath keep their values.
void setAppPathFromExecutable(const QString& path)
{
    qInfo() << "Updating App path";
    QDir dir = QFileInfo(path).absoluteDir();
    // Look through a macOS bundle: X.app/Contents/MacOS/exe lives in the folder holding X.app.
    if (dir.absolutePath().contains(QLatin1String("/Contents/"))) {
        // From /Apps/X.app/Contents/MacOS the three steps pass Contents and X.app and end in
        // /Apps.
        for (int i = 0; i < 3; ++i)
            dir.cdUp();
    }
    appPath = dir.absolutePath();
    QDir::setCurrent(appPath);
}

QString getAppPath()
{
    if (appPath.isEmpty())
        setAppPathFromExecutable(QCoreApplication::applicationFilePath());
    return appPath;
}

// Returns an empty string when the platform names no location or the folder cannot be created; the
// cache then stays empty, so the next call tries again.
QString getApplicationSupportPath()
{
    try {
        if (!applicationSupportPath.isEmpty())
            return applicationSupportPath;
        const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
        if (locations.isEmpty())
            return applicationSupportPath;
        QDir dir(locations.first());
        // Whatever the platform appended ("Marovex360" or nothing), end up in "Marovex 360".
        // The parent is taken by name: QDir::cdUp refuses a parent that does not exist yet,
        // which would put the folder inside "Marovex360" on a fresh account.
        if (dir.absolutePath().contains(QLatin1String("Marovex360")))
            dir.setPath(QFileInfo(dir.absolutePath()).absolutePath());
        // A location of /data/Marovex360 was cut to /data above and becomes /data/Marovex 360
        // here; a path already containing the spaced name is left alone.
        if (!dir.absolutePath().contains(QLatin1String("Marovex 360")))
            dir.setPath(dir.absoluteFilePath(QStringLiteral("Marovex 360")));
        if (!dir.exists())
            dir.mkpath(dir.absolutePath());
        if (dir.exists())
            applicationSupportPath = dir.absolutePath();
    } catch (const QException& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return applicationSupportPath;
}

// cache refers to one of the globals above, so assigning to it is what makes the next call return
// early. The file itself is not created.
static QString fileInSupportFolder(QString& cache, const QString& name)
{
    try {
        if (!cache.isEmpty())
            return cache;
        cache = QFileInfo(QDir(getApplicationSupportPath()), name).absoluteFilePath();
        if (cache.isEmpty())
            cache = getAppPath() + QLatin1Char('/') + name;
    } catch (const QException& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return cache;
}

QString getIniFilePath()
{
    return fileInSupportFolder(iniFilePath, QStringLiteral("Marovex360.ini"));
}

QString getLogFilePath()
{
    return fileInSupportFolder(logFilePath, QStringLiteral("Marovex360.log"));
}

QString getTemplateDir()
{
    try {
        if (!templatesPath.isEmpty())
            return templatesPath;
        // A templates folder beside the application wins. The choice is cached, so one added later
        // goes unnoticed until the caches are cleared.
        const QDir besideApp(getAppPath() + QStringLiteral("/templates"));
        if (besideApp.exists()) {
            templatesPath = besideApp.absolutePath();
        } else {
            templatesPath = QDir(getApplicationSupportPath()).absoluteFilePath(QStringLiteral("templates"));
        }
        qInfo() << "Template dir:" << templatesPath;
    } catch (const QException& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return templatesPath;
}

// Nothing is cached here: the folder is looked up and logged on every call.
static QString appSubfolder(const char* name, const char* label)
{
    QDir dir(getAppPath());
    dir.cd(QString::fromLatin1(name)); // stays in the application folder when missing
    QString path = dir.absolutePath();
    qInfo() << label << path;
    return path;
}

QString getUtilitiesDir()
{
    return appSubfolder("utilities", "Utilities dir:");
}

QString getFirmwareDir()
{
    return appSubfolder("firmware", "Firmware dir:");
}

void clearPathCaches()
{
    appPath.clear();
    applicationSupportPath.clear();
    iniFilePath.clear();
    logFilePath.clear();
    templatesPath.clear();
}
