/*
 * Lists in a new manifest generation the copies that a killed job verified but did not live to
 * list. The constructor takes the job lock and notes whether other jobs held it, which decides
 * whether record() does anything. For each destination, record() takes the ledger's copies from
 * before this job, drops those that manifests list already, reads the rest again and writes the
 * ones still matching as one generation. The reading of the manifests and the writing happen under
 * one hold of the chain's lock.
 */
#include "unfinishedjob.h"

#include "descriptor.h"
#include "manifest.h"
#include "xxh64.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t blockSize = std::size_t(256) << 10;
constexpr qint64 maxManifestBytes = qint64(512) << 20;

// A signal can interrupt flock() with EINTR, which says nothing about the lock. A lock that is
// busy under LOCK_NB gives another error and ends the loop.
int lockRetrying(int fd, int operation)
{
    int result = 0;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Every path with its hash that a manifest of root lists, as "<hash> <path>".
QSet<QString> listedCopies(const QString& root)
{
    QSet<QString> listed;
    const QDir folder(manifestFolder(root));
    for (const QString& name : folder.entryList({QStringLiteral("*.mhl")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        // A manifest that cannot be read is passed over, so copies listed only there count as
        // unlisted and may be listed once more rather than left out.
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxManifestBytes)
            continue;
        QVector<ListedFile> files;
        QString error;
        if (!readManifest(file.readAll(), &files, &error))
            continue;
        // The hash is part of the key: a path listed with older content does not hide a newer copy
        // under the same name. The path is cleaned as in recordNow(), or equal paths could fail to
        // match.
        for (const ListedFile& entry : qAsConst(files))
            listed.insert(hashText(entry.xxh64) + QLatin1Char(' ') + QDir::cleanPath(entry.path));
    }
    return listed;
}

// The copy read again below root: its manifest entry when it is still the file the ledger recorded (empty reason),
// else why not; a copy that was removed since has nothing to record and no reason.
ManifestEntry checkedEntry(const QString& root, const QString& relative, const LedgerCopy& copy, char* buffer,
                           QString* reason)
{
    // The hash date is the ledger's time of copying, not that of this reading. The modification
    // time stays empty until the file has passed.
    ManifestEntry entry{relative, copy.size, {}, copy.xxh64, copy.copiedAt, copy.xxh128, copy.hasXxh128};
    const Descriptor in(openBelow(root, relative));
    struct stat status;
    if (in.fd < 0 && errno == ENOENT) {
        // The empty path is how the caller recognises a removed copy.
        entry.path.clear();
        return entry;
    }
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = QStringLiteral("it is no longer the file that was copied");
        return entry;
    }
    quint64 hash = 0;
    qint64 length = 0;
    // The sizes are compared first, which spares reading a file that cannot match. Only the XXH64
    // is computed again; the XXH128 goes into the entry as the ledger has it.
    if (status.st_size != copy.size || !hashDescriptor(in.fd, buffer, blockSize, &hash, &length) ||
        hash != copy.xxh64 || length != copy.size) {
        *reason = QStringLiteral("it differs from its record");
        return entry;
    }
    // Whole milliseconds: 5 s and 250000000 ns become 5250.
    entry.lastModified =
        QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
    return entry;
}

} // namespace

UnfinishedCopies::UnfinishedCopies(const QString& destinationRoot, const QString& ledgerPath)
    : UnfinishedCopies(QStringList{destinationRoot}, ledgerPath)
{
}

namespace {

// Made absolute once, so that a later change of the working directory does not move the
// destinations.
QStringList absolutePaths(const QStringList& folders)
{
    QStringList paths;
    for (const QString& folder : folders)
        paths << QDir(folder).absolutePath();
    return paths;
}

} // namespace

UnfinishedCopies::UnfinishedCopies(const QStringList& destinationRoots, const QString& ledgerPath)
    : roots(absolutePaths(destinationRoots)), ledgerPath(ledgerPath), started(QDateTime::currentDateTimeUtc())
{
    // The lock goes by the ledger's folder, not by destination: jobs with ledgers in the same
    // folder share it, wherever they copy to.
    const QString lockPath = QFileInfo(ledgerPath).dir().filePath(QStringLiteral("copyjobs.lock"));
    QDir().mkpath(QFileInfo(lockPath).path());
    // O_CLOEXEC keeps a program started by this one from inheriting the descriptor and with it the
    // lock. If the open fails, alone stays false and record() does nothing.
    descriptor = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0)
        return;
    // Alone when no job holds its share; then one share like every other job's. Exclusive holds last only this
    // moment, so the wait for a share is short.
    alone = lockRetrying(descriptor, LOCK_EX | LOCK_NB) == 0;
    // On the same descriptor this turns an exclusive lock into a shared one. Without a share,
    // other jobs could not see this one, so the claim to be alone is withdrawn too.
    if (lockRetrying(descriptor, LOCK_SH) != 0) {
        ::close(descriptor);
        descriptor = -1;
        alone = false;
    }
}

UnfinishedCopies::~UnfinishedCopies()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

int UnfinishedCopies::record(const QString& toolVersion)
{
    // Later calls return the first one's count. call_once also makes the count written inside
    // visible to the threads that waited.
    std::call_once(once, [&] {
        // With another job running, the unlisted copies may be its own, which it has yet to list.
        if (!alone)
            return;
        for (const QString& root : roots)
            recorded += recordNow(root, toolVersion);
    });
    return recorded;
}

int UnfinishedCopies::recordNow(const QString& root, const QString& toolVersion)
{
    if (!QFileInfo(root).isDir())
        return 0;
    OffloadLedger ledger(ledgerPath);
    QVector<LedgerCopy> copies;
    if (!ledger.open() || !ledger.copiesIn(root, started, &copies)) {
        qWarning().noquote()
            << QStringLiteral("Could not look for copies of an unfinished job: %1").arg(ledger.errorText());
        return 0;
    }
    if (copies.isEmpty())
        return 0;
    // Under the chain's lock, so that what is listed stays so until this generation is written.
    const ManifestChainLock lock(root);
    const QSet<QString> listed = listedCopies(root);
    // The hash keeps no order, so order remembers where each path first came up. Records a, b, a
    // give the order a, b, with the second record of a.
    QHash<QString, LedgerCopy> unlisted; // by path, the latest record counting
    QStringList order;
    for (const LedgerCopy& copy : qAsConst(copies)) {
        // A copy outside root comes out with leading "../" and is skipped.
        const QString relative = QDir::cleanPath(QDir(root).relativeFilePath(copy.copyPath));
        if (relative.startsWith(QLatin1String("../")) ||
            listed.contains(hashText(copy.xxh64) + QLatin1Char(' ') + relative))
            continue;
        if (!unlisted.contains(relative))
            order << relative;
        unlisted.insert(relative, copy);
    }
    if (unlisted.isEmpty())
        return 0;
    const std::unique_ptr<char[]> buffer(new char[blockSize]);
    QVector<ManifestEntry> entries;
    for (const QString& relative : qAsConst(order)) {
        QString reason;
        // Three results: a reason is logged, an empty path without a reason is dropped silently,
        // and the rest is listed.
        const ManifestEntry entry = checkedEntry(root, relative, unlisted.value(relative), buffer.get(), &reason);
        if (!reason.isEmpty())
            qWarning().noquote() << QStringLiteral("Not recorded in the manifest: %1 of an unfinished job: %2")
                                        .arg(QDir(root).filePath(relative), reason);
        else if (!entry.path.isEmpty())
            entries.append(entry);
    }
    if (entries.isEmpty())
        return 0;
    const ManifestResult result =
        writeManifestGeneration(lock, root, entries, QDateTime::currentDateTime(), toolVersion);
    if (!result.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Could not write the manifest: %1").arg(result.error);
        // An error with a path means the manifest was written but not chained, so its copies still
        // count.
        if (result.manifestPath.isEmpty())
            return 0;
    }
    qInfo().noquote() << QStringLiteral("Recorded %1 copies of an unfinished job in the manifest.").arg(entries.size());
    return entries.size();
}
