#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Runs one external program to completion on the calling thread and relays its
// standard output, as it arrives, through newMessage (the whole text so far).
class ShellCommand : public QObject {
    Q_OBJECT
public:
    explicit ShellCommand(QObject* parent = nullptr);

    bool running = false;
    // Set by run when the program ran to a normal exit with status 0.
    bool success = false;

    // Blocks until the program's output has ended and the program is gone.
    // Always returns false; the outcome is in success.
    bool run(const QString& program, const QStringList& arguments);

signals:
    void newMessage(const QString& message);
};
