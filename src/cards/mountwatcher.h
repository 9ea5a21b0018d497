#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Tells when volumes are mounted or unmounted, from the mount table of this process (/proc/self/mountinfo):
// the kernel marks its open file when the table changes, which a socket notifier sees in the event loop.
// A burst of changes (a card with several partitions, a desktop that mounts after probing) is told once.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(QObject* parent = nullptr, const QString& table = QStringLiteral("/proc/self/mountinfo"));
    ~MountWatcher() override;

    // False where the table cannot be watched: the lists then change only when refreshed by hand.
    bool isWatching() const { return notifier != nullptr; }

signals:
    void mountsChanged();

private:
    void tableMarked();
    QByteArray readTable();

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray lastTable;
    QTimer settle;
};
