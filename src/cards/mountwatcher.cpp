#include "mountwatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How long a burst of changes may take to be told as one.
constexpr int settleMs = 100;

} // namespace

MountWatcher::MountWatcher(QObject* parent, const QString& table) : QObject(parent)
{
    settle.setSingleShot(true);
    settle.setInterval(settleMs);
    connect(&settle, &QTimer::timeout, this, [this] {
        // Mounted and unmounted again within the burst: nothing to tell.
        const QByteArray now = readTable();
        if (now == lastTable)
            return;
        lastTable = now;
        emit mountsChanged();
    });
    fd = ::open(QFile::encodeName(table).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Read to its end once: the mark is for changes after the last read.
    lastTable = readTable();
    notifier = new QSocketNotifier(fd, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &MountWatcher::tableMarked);
}

MountWatcher::~MountWatcher()
{
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void MountWatcher::tableMarked()
{
    // The kernel clears its mark once it has been seen; the table is read when the burst has settled.
    settle.start();
}

QByteArray MountWatcher::readTable()
{
    QByteArray table;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return table;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        table.append(buffer, int(got));
    }
    return table;
}
