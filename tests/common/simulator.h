/*
 * Starts a child process in a fresh temporary folder, waits for its ready line, and lets a test
 * read back the log that the process is told to write there. The paths are set by start(), so they
 * are empty before the first call and change with each restart. stop() deletes the folder, so the
 * log has to be read before then. The destructor stops the process too, and copying is disabled
 * because one object owns both process and folder.
 */
#pragma once

// Runs the simulated rig controller (pmvxsim) on a pseudo-terminal for one test.
// Its stdin stays an open pipe to us, so a test that dies takes the simulator along.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class Simulator {
public:
    explicit Simulator(const QStringList& extraArgs = {}) : args(extraArgs) {}
    ~Simulator() { stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool start()
    {
        stop();
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pmvxsim-XXXXXX"));
        if (!dir->isValid()) {
            qWarning("Simulator: cannot make a temporary folder");
            return false;
        }
        linkPath = dir->filePath(QStringLiteral("ttyPMVX"));
        logPath = dir->filePath(QStringLiteral("received.log"));
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = QStringLiteral(MAROVEX_BIN_DIR "/pmvxsim");
        process->start(program,
                       QStringList{QStringLiteral("--link"), linkPath, QStringLiteral("--log"), logPath} + args);
        if (!process->waitForStarted(5000)) {
            qWarning("Simulator: cannot start %s: %s", qPrintable(program), qPrintable(process->errorString()));
            stop();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until a line end shows up, for at most
        // about five seconds. A process that exits early ends the wait at once, and the check
        // below then fails unless it had already printed its ready line.
        while (!out.contains('\n') && timer.elapsed() < 5000) {
            if (process->state() != QProcess::Running)
                break;
            process->waitForReadyRead(100);
            out += process->readAllStandardOutput();
        }
        if (!out.startsWith("READY ")) {
            qWarning("Simulator: no READY line (got \"%s\")", out.constData());
            stop();
            return false;
        }
        return true;
    }

    QString device() const { return linkPath; }
    QString logFile() const { return logPath; }
    qint64 processId() const { return process ? process->processId() : 0; }

    QStringList received() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Rereads the whole log each round, so a line logged before the call matches too. The time is
    // checked after the log, so a timeout of 0 still looks once. qWait keeps the event loop
    // running between rounds.
    bool waitForReceived(const QString& prefix, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (const QString& line : received())
                if (line.startsWith(prefix))
                    return true;
            if (timer.elapsed() >= timeoutMs)
                return false;
            QTest::qWait(10);
        }
    }

    void stop()
    {
        if (process) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
            process.reset();
        }
        // Goes last, so that the process has been dealt with before its folder is removed.
        dir.reset();
    }

private:
    QStringList args;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> process;
    QString linkPath;
    QString logPath;
};
