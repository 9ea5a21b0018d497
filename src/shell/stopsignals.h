#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the stop signals (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl-C in a terminal, a
// closed terminal) into stopRequested on the thread that made the watcher, so the
// event loop decides how to end instead of the process dying mid-job. The handler
// only writes the signal's number into a pipe. One watcher at a time; the previous
// handlers come back when it is destroyed. Create it once the application object exists.
class StopSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit StopSignalWatcher(QObject* parent = nullptr);
    ~StopSignalWatcher() override;

    // False when the pipe or a handler could not be set up (the signals then act as before).
    bool isActive() const { return notifier != nullptr; }

    // "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
    static QString signalName(int signalNumber);

signals:
    void stopRequested(int signalNumber);

private:
    void readPending();
    QSocketNotifier* notifier = nullptr;
};
