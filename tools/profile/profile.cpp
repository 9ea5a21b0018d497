#include "paths.h"
#include "pmvxcomms.h"

#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstring>

// Usage: marovex360-profile [--add-port PATH] [--set KEY=VALUE]... [--print-support-dir]
// Works on the INI file of the current HOME and XDG folders. The paths are
// resolved before any application object exists, as the application does at start-up.
namespace {

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--add-port PATH] [--set KEY=VALUE]... [--print-support-dir]\n", program);
    return 2;
}

void addPort(QSettings& settings, const QString& device)
{
    QStringList ports = serialPortsSetting(settings);
    if (!ports.contains(device)) {
        ports.append(device);
        settings.setValue(QStringLiteral("SerialPorts"), ports.join(QLatin1Char(',')));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(argv[0]);
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--add-port") == 0 && hasValue) {
            addPort(settings, QString::fromLocal8Bit(argv[++i]));
        } else if (std::strcmp(argv[i], "--set") == 0 && hasValue) {
            const QString assignment = QString::fromLocal8Bit(argv[++i]);
            const int equals = assignment.indexOf(QLatin1Char('='));
            if (equals <= 0)
                return usage(argv[0]);
            settings.setValue(assignment.left(equals), assignment.mid(equals + 1));
        } else if (std::strcmp(argv[i], "--print-support-dir") == 0) {
            std::printf("%s\n", getApplicationSupportPath().toLocal8Bit().constData());
        } else {
            return usage(argv[0]);
        }
    }
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}
