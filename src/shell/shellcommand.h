#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Runs one external program to completion on the calling thread and relays its
// standard output, as it arrives, through newMessage (the whole text so far).
// The program runs in a process group of its own, so a Ctrl-C or a closed
// terminal meant for the application does not cut it off halfway.
class ShellCommand : public QObject {
    Q_OBJECT
public:
    explicit ShellCommand(QObject* parent = nullptr);

    bool running = false;
    // Set by run when the program ran to a normal exit with status 0.
    bool success = false;

    // Blocks until the program's output has ended and the program is gone. A program
    // that stays silent for silenceLimitMs (-1: no limit) is ended and fails.
    // Always returns false; the outcome is in success.
    bool run(const QString& program, const QStringList& arguments, int silenceLimitMs = -1);

    // Runs the program to its end without relaying anything: its output and error stream are kept in output (the
    // last 64 KiB), the log gets the command line and a failure under title. A program still running when stop
    // turns true is ended. Returns success.
    bool runQuietly(const QString& title, const QString& program, const QStringList& arguments,
                    const std::function<bool()>& stop);

    QString output;

signals:
    void newMessage(const QString& message);
};
