/*
 * Carries a stop signal from the handler to the event loop through a pipe: the handler writes one
 * byte, the socket notifier sees the read end become readable, and readPending emits a signal for
 * each byte. The pipe ends and the saved handlers are shared by the whole process, which is why a
 * second watcher stays inactive while one exists.
 */
#include "stopsignals.h"

#include <QByteArray>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int stopSignalCount = int(sizeof(stopSignals) / sizeof(stopSignals[0]));

// The handler may run on any thread; it only reads this descriptor.
volatile sig_atomic_t pipeWriteEnd = -1;
// A value of 0 or more also marks that a watcher is in place.
int pipeReadEnd = -1;
struct sigaction previousActions[stopSignalCount];

extern "C" void onStopSignal(int signalNumber)
{
    // The interrupted code may be about to check errno after a failed call, and write can change
    // it.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &number, 1);
    errno = savedErrno;
}

void closePipe()
{
    if (pipeReadEnd >= 0)
        ::close(pipeReadEnd);
    if (pipeWriteEnd >= 0)
        ::close(pipeWriteEnd);
    pipeReadEnd = -1;
    pipeWriteEnd = -1;
}
#endif

} // namespace

StopSignalWatcher::StopSignalWatcher(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // The refused watcher keeps a null notifier, so its destructor leaves the first one's handlers
    // and pipe alone.
    if (pipeReadEnd >= 0) {
        qWarning() << "Stop signals are already watched";
        return;
    }
    int ends[2];
    // Non-blocking matters at both ends: the handler must not hang on a full pipe, and the read
    // loop must end once the pipe is empty. Close-on-exec keeps the pipe out of programs started
    // later.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Cannot watch stop signals:" << qt_error_string(errno);
        return;
    }
    pipeReadEnd = ends[0];
    pipeWriteEnd = ends[1];

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep workers' blocking reads and writes from failing with EINTR.
    action.sa_flags = SA_RESTART;
    // All or nothing: if the third signal fails (i = 2), the handlers of signals 0 and 1 are put
    // back before the pipe is closed.
    for (int i = 0; i < stopSignalCount; ++i) {
        if (::sigaction(stopSignals[i], &action, &previousActions[i]) != 0) {
            qWarning() << "Cannot watch" << signalName(stopSignals[i]) << qt_error_string(errno);
            for (int j = 0; j < i; ++j)
                ::sigaction(stopSignals[j], &previousActions[j], nullptr);
            closePipe();
            return;
        }
    }
    notifier = new QSocketNotifier(pipeReadEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignalWatcher::readPending);
#endif
}

StopSignalWatcher::~StopSignalWatcher()
{
#ifdef Q_OS_UNIX
    if (!notifier)
        return;
    // Teardown runs in this order so that new signals no longer lead to the pipe and the notifier
    // is gone before its descriptor closes.
    for (int i = 0; i < stopSignalCount; ++i)
        ::sigaction(stopSignals[i], &previousActions[i], nullptr);
    delete notifier;
    notifier = nullptr;
    closePipe();
#endif
}

QString StopSignalWatcher::signalName(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QStringLiteral("signal %1").arg(signalNumber);
}

void StopSignalWatcher::readPending()
{
#ifdef Q_OS_UNIX
    // Everything is read before anything is emitted, because a receiver that deletes the watcher
    // also closes the pipe.
    QByteArray numbers;
    unsigned char chunk[16];
    ssize_t count;
    while ((count = ::read(pipeReadEnd, chunk, sizeof(chunk))) > 0)
        numbers.append(reinterpret_cast<const char*>(chunk), int(count));
    // A receiver may end the watcher.
    const QPointer<StopSignalWatcher> self(this);
    for (const char number : qAsConst(numbers)) {
        if (!self)
            return;
        emit stopRequested(int(static_cast<unsigned char>(number)));
    }
#endif
}
