#include "paths.h"

#include <QSettings>
#include <QStringList>

#include <cstdio>

// Usage: marovex360-setport DEVICE_PATH
// The INI path is resolved before any application object exists, as the application does at start-up.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE_PATH\n", argv[0]);
        return 2;
    }
    const QString device = QString::fromLocal8Bit(argv[1]);
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    // Written by hand the value may read back as a list (unquoted commas) or as one text.
    QStringList ports;
    for (const QString& part : settings.value(QStringLiteral("SerialPorts")).toStringList())
        ports += part.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!ports.contains(device)) {
        ports.append(device);
        settings.setValue(QStringLiteral("SerialPorts"), ports.join(QLatin1Char(',')));
        settings.sync();
    }
    return settings.status() == QSettings::NoError ? 0 : 1;
}
