#include "appcontroller.h"

#include "outcome.h"
#include "paths.h"
#include "shellcommand.h"

#include <QDir>

namespace {

// Ports listed by the enumeration are bare names below /dev; a port taken from
// the "SerialPorts" setting is already the device's full path.
QString firmwareDevicePath(const QString& port)
{
    if (QDir::isAbsolutePath(port))
        return port;
    return QStringLiteral("/dev/%1").arg(port);
}

} // namespace

void AppController::updateFirmwareWorker(const QString& jobPort, const QString& filePath)
{
    const QString program = QDir(getUtilitiesDir()).absoluteFilePath(QStringLiteral("bootloader"));
    const QString firmware = QDir(getFirmwareDir()).absoluteFilePath(filePath);
    const QStringList arguments{QStringLiteral("-p"), firmwareDevicePath(jobPort), firmware};

    ShellCommand command;
    connect(&command, &ShellCommand::newMessage, this, &AppController::recvFirmwareMessage, Qt::QueuedConnection);
    command.run(program, arguments, firmwareSilenceLimitMs);
    emit updateFirmwareOutcome(outcomeName(command.success ? Outcome::Done : Outcome::Failed));
    if (command.success)
        emit updateFirmwareProgress(0, 2, 2, QStringLiteral("Done"));
    else
        emit updateFirmwareProgress(0, 2, 2, QStringLiteral("Error updating firmware."));
}
