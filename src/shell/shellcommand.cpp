#include "shellcommand.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Chunks fill a 40-byte buffer that keeps room for its terminating zero.
constexpr qint64 chunkBufferSize = 40;
// Lines at least this long get a line break for display.
constexpr int displayLineLength = 40;

// A program ended for its silence gets this long to go after SIGTERM before SIGKILL.
constexpr int terminateGraceMs = 5000;
// How often a quiet run looks at its stop request, and how much of its output it keeps.
constexpr int stopPollMs = 100;
constexpr int keptOutputCharacters = 64 * 1024;

int charactersAfterLastNewline(const QString& text)
{
    return text.size() - (text.lastIndexOf(QLatin1Char('\n')) + 1);
}

class OwnGroupProcess : public QProcess {
protected:
    void setupChildProcess() override
    {
#ifdef Q_OS_UNIX
        ::setpgid(0, 0);
#endif
    }
};

// waitForFinished is false for a program that has already ended, too.
bool finishedWithin(QProcess& process, int msecs)
{
    return process.waitForFinished(msecs) || process.state() == QProcess::NotRunning;
}

void endProgram(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(terminateGraceMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

} // namespace

ShellCommand::ShellCommand(QObject* parent) : QObject(parent)
{
}

bool ShellCommand::run(const QString& program, const QStringList& arguments, int silenceLimitMs)
{
    running = false;
    success = false;

    QString commandLine = program;
    for (const QString& argument : arguments)
        commandLine += QLatin1Char(' ') + argument;
    qInfo() << "Firmware update command line:" << commandLine;

    OwnGroupProcess process;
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
    QDeadlineTimer quietUntil(silenceLimitMs); // -1 never expires
    bool silent = false;
    for (;;) {
        // A chunk is complete with a full buffer, a line feed or the end of the output, however
        // the program's writes happen to arrive. waitForReadyRead fails once the program is gone
        // and its last bytes are buffered, or when the silence limit is reached.
        while (process.bytesAvailable() < chunkBufferSize - 1 && !process.canReadLine()) {
            if (process.waitForReadyRead(int(quietUntil.remainingTime()))) {
                quietUntil.setRemainingTime(silenceLimitMs);
                continue;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            if (quietUntil.hasExpired()) {
                silent = true;
                break;
            }
            // Still running with its output closed: its end must come within the same limit.
            silent = !finishedWithin(process, int(quietUntil.remainingTime()));
            break;
        }
        if (silent || process.bytesAvailable() == 0)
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

    if (!silent) {
        QThread::sleep(1);
        process.closeReadChannel(QProcess::StandardOutput);
        silent = !finishedWithin(process, silenceLimitMs);
    }
    running = false;
    if (silent) {
        qWarning().noquote()
            << QStringLiteral("Firmware update ended: no output for %1 s").arg(silenceLimitMs / 1000.0);
        endProgram(process);
        return false;
    }
    success = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return false;
}

bool ShellCommand::runQuietly(const QString& title, const QString& program, const QStringList& arguments,
                              const std::function<bool()>& stop)
{
    running = false;
    success = false;
    output.clear();
    qInfo().noquote() << title + QStringLiteral(" command line: ") + program + QLatin1Char(' ') +
                             arguments.join(QLatin1Char(' '));

    OwnGroupProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        output = process.errorString();
        qWarning().noquote() << title + QStringLiteral(" failed to start: ") + output;
        return false;
    }
    running = true;
    bool stopped = false;
    while (!process.waitForFinished(stopPollMs) && process.state() != QProcess::NotRunning) {
        output = (output + QString::fromLocal8Bit(process.readAll())).right(keptOutputCharacters);
        if (stop && stop()) {
            stopped = true;
            endProgram(process);
        }
    }
    output = (output + QString::fromLocal8Bit(process.readAll())).right(keptOutputCharacters);
    running = false;
    success = !stopped && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (stopped)
        qInfo().noquote() << title + QStringLiteral(" stopped");
    else if (!success)
        qWarning().noquote() << title + QStringLiteral(" failed with status %1").arg(process.exitCode());
    return success;
}
