#include "shellcommand.h"

#include <QDebug>
#include <QProcess>
#include <QThread>

namespace {

// Chunks fill a 40-byte buffer that keeps room for its terminating zero.
constexpr qint64 chunkBufferSize = 40;
// Lines at least this long get a line break for display.
constexpr int displayLineLength = 40;

int charactersAfterLastNewline(const QString& text)
{
    return text.size() - (text.lastIndexOf(QLatin1Char('\n')) + 1);
}

} // namespace

ShellCommand::ShellCommand(QObject* parent) : QObject(parent)
{
}

bool ShellCommand::run(const QString& program, const QStringList& arguments)
{
    running = false;
    success = false;

    QString commandLine = program;
    for (const QString& argument : arguments)
        commandLine += QLatin1Char(' ') + argument;
    qInfo() << "Firmware update command line:" << commandLine;

    QProcess process;
    // Only the standard output is read; the error stream goes where ours goes.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        qWarning() << "Firmware update failed to start";
        emit newMessage(QStringLiteral("Firmware update failed to start"));
        return false;
    }
    qInfo() << "Firmware update started";
    emit newMessage(QStringLiteral("Firmware update started"));
    running = true;

    QString text;
    char buffer[chunkBufferSize];
    for (;;) {
        // A chunk is complete with a full buffer, a line feed or the end of the output, however
        // the program's writes happen to arrive. waitForReadyRead fails once the program is gone
        // and its last bytes are buffered.
        while (process.bytesAvailable() < chunkBufferSize - 1 && !process.canReadLine()) {
            if (!process.waitForReadyRead(-1))
                break;
        }
        if (process.bytesAvailable() == 0)
            break;
        const qint64 length = process.readLine(buffer, chunkBufferSize);
        if (length <= 0)
            break;
        text += QString::fromUtf8(buffer, int(length));
        if (charactersAfterLastNewline(text) >= displayLineLength)
            text += QLatin1Char('\n');
        qInfo() << text;
        emit newMessage(text);
    }

    QThread::sleep(1);
    running = false;
    process.closeReadChannel(QProcess::StandardOutput);
    process.waitForFinished(-1);
    success = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return false;
}
