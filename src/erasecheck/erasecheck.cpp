#include "erasecheck.h"

#include "cardidentity.h"
#include "cardinventory.h"
#include "cardmeter.h"
#include "cardpreparation.h"
#include "copyjob.h"
#include "ledger.h"
#include "xxh64.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the manifest check measured: blocks that stay in the processor's cache while hashed; the kernel's readahead
// keeps the device streaming.
constexpr std::size_t blockSize = std::size_t(256) << 10;
constexpr int namesShown = 10;

struct RecordedCopy {
    quint64 xxh64 = 0;
    QByteArray path;
    QString destination;
};

// A file the card and its copies are read for, and what each reading found.
struct CheckedFile {
    int entry = 0; // its place among the card's files
    QByteArray path;
    qint64 size = 0;
    qint64 modified = 0;
    QVector<RecordedCopy> copies = {}; // on destinations that can be read now, the latest first
    // The destinations of each job that copied it, the latest first: the file counts as copied when every
    // destination of one of them holds a copy equal to the card file.
    QVector<QStringList> jobs = {};
    bool copyEqual = false;           // every destination of a job holds a copy that still has its recorded XXH64 ...
    QVector<quint64> copyHashes = {}; // ... these
    bool cardRead = false;
    quint64 cardHash = 0;

    bool verified() const
    {
        return copyEqual && cardRead &&
               std::all_of(copyHashes.begin(), copyHashes.end(), [this](quint64 hash) { return hash == cardHash; });
    }
};

// Where the copy job put the copy of cardPath: the copy's folder less the card's folders that it repeats.
QString destinationOf(const QString& copyPath, const QString& cardPath)
{
    QString copyFolder = QFileInfo(copyPath).path();
    const QString cardFolder = QFileInfo(cardPath).path();
    if (cardFolder == QLatin1String("."))
        return copyFolder;
    const QString tail = QLatin1Char('/') + cardFolder;
    return copyFolder.endsWith(tail) ? copyFolder.left(copyFolder.size() - tail.size()) : copyFolder;
}

// A destination (the ledger's lossless text of its path) can be read when its folder opens and holds something: a
// drive that was unplugged leaves no folder, or the empty folder it was mounted on.
bool destinationReadable(const QString& folder)
{
    DIR* dir = ::opendir(cardPathBytes(folder).constData());
    if (!dir)
        return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// The XXH64 of the regular file at path as its device holds it now; false when it is not the file expected (another
// size, or modification time when modified is not -1), cannot be read, or block abandoned the reading.
bool hashFromDevice(const QByteArray& path, qint64 size, qint64 modified, char* buffer, const HashBlockCallback& block,
                    quint64* hash)
{
    // Not blocking: a FIFO put where the file was must not hold the check up.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == size &&
                (modified < 0 || qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec == modified);
    if (same) {
        // Pages still cached would be read instead of the device: dropping the clean ones reads what it holds.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        qint64 length = 0;
        same = hashDescriptor(fd, buffer, blockSize, hash, &length, block) && length == size;
    }
    ::close(fd);
    return same;
}

class CardCheck {
public:
    CardCheck(int card, const QString& folder, const EraseCheckHooks& hooks, std::shared_ptr<CopyJobState> job)
        : hooks(hooks), job(std::move(job))
    {
        result.card = card;
        result.folder = folder;
    }

    CardEraseCheck run(QString* ledgerError)
    {
        const QString& folder = result.folder;
        if (folder.isEmpty() || !copyCardRefusal(folder, QStringLiteral("-"), QString()).isEmpty() ||
            isProtectedFolder(folder))
            return result;
        result.erasable = true;
        const QVector<CardEntry> entries = listCardEntries(folder);
        QStringList paths; // of the card's files
        QVector<CheckedFile> reads;
        OffloadLedger ledger(hooks.ledgerPath.isEmpty() ? OffloadLedger::defaultPath() : hooks.ledgerPath);
        result.ledgerReadable = ledger.open();
        const QString identity = cardIdentity(folder);
        QHash<QString, bool> readable; // per destination
        for (const CardEntry& entry : entries) {
            if (entry.kind == CardEntryKind::NotRegular || entry.kind == CardEntryKind::Ignored)
                continue;
            const QString cardPath = cardPathText(entry.relativePath);
            paths << cardPath;
            QVector<LedgerCopy> rows;
            if (entry.kind == CardEntryKind::Other || !result.ledgerReadable)
                continue;
            if (!ledger.copiesOf(identity, cardPath, entry.size, entry.modified, &rows)) {
                result.ledgerReadable = false;
                continue;
            }
            CheckedFile file{int(paths.size() - 1), entry.path, entry.size, entry.modified};
            for (const LedgerCopy& row : qAsConst(rows)) {
                const QString destination = destinationOf(row.copyPath, cardPath);
                // A row of a job that had one destination (or of a version that recorded none) needs its own.
                const QStringList job = row.destinations.isEmpty() ? QStringList{destination} : row.destinations;
                if (!file.jobs.contains(job))
                    file.jobs.append(job);
                auto known = readable.find(destination);
                if (known == readable.end())
                    known = readable.insert(destination, destinationReadable(destination));
                if (known.value())
                    file.copies.append({row.xxh64, cardPathBytes(row.copyPath), destination});
                else if (!result.unreadableDestinations.contains(destination))
                    result.unreadableDestinations << destination;
            }
            if (!file.copies.isEmpty())
                reads.append(file);
        }
        if (!result.ledgerReadable) {
            *ledgerError = ledger.errorText();
            reads.clear();
        }
        result.files = paths.size();

        readCardAndCopies(reads);
        result.cancelled = job->isCancelled();
        QVector<bool> verified(paths.size(), false);
        for (const CheckedFile& file : qAsConst(reads))
            verified[file.entry] = file.verified();
        for (int i = 0; i < paths.size(); ++i) {
            if (!verified.at(i))
                result.unverified << paths.at(i);
        }
        job->finishCard(result.card, {});
        report(0, 1, 1, result.cancelled ? QStringLiteral("Cancelled.") : QStringLiteral("Checked."), result.outcome());
        return result;
    }

private:
    // The copies on a thread of their own, the card on this one: different devices, read at once.
    void readCardAndCopies(QVector<CheckedFile>& files)
    {
        qint64 total = 0;
        for (const CheckedFile& file : qAsConst(files))
            total += file.size;
        job->addCard(result.card, total);
        sendFigures(true);
        const std::unique_ptr<QThread> copies(QThread::create([this, &files] {
            std::unique_ptr<char[]> buffer(new char[blockSize]);
            for (CheckedFile& file : files) {
                const FileBytes counted(this, file.size);
                // The bar's share of the file is split among the copies its latest job's destinations hold.
                const qint64 shares = file.jobs.isEmpty() ? 1 : qMax(1, int(file.jobs.first().size()));
                const HashBlockCallback share = [block = counted.block(), shares](qint64 bytes) {
                    return block(bytes / shares);
                };
                // Per destination, the hash of a copy read equal to its record; read only as a job needs it.
                QHash<QString, std::optional<quint64>> equalIn;
                const auto equalCopyIn = [&](const QString& destination) -> std::optional<quint64> {
                    const auto known = equalIn.constFind(destination);
                    if (known != equalIn.constEnd())
                        return known.value();
                    std::optional<quint64> found;
                    for (const RecordedCopy& copy : qAsConst(file.copies)) {
                        quint64 hash = 0;
                        if (copy.destination == destination && !job->isCancelled() &&
                            hashFromDevice(copy.path, file.size, -1, buffer.get(), share, &hash) &&
                            hash == copy.xxh64) {
                            found = hash;
                            break;
                        }
                    }
                    equalIn.insert(destination, found);
                    return found;
                };
                for (const QStringList& destinations : qAsConst(file.jobs)) {
                    if (job->isCancelled())
                        return;
                    QVector<quint64> hashes;
                    for (const QString& destination : destinations) {
                        const std::optional<quint64> hash = equalCopyIn(destination);
                        if (!hash)
                            break;
                        hashes << *hash;
                    }
                    if (hashes.size() == destinations.size()) {
                        file.copyEqual = true;
                        file.copyHashes = hashes;
                        break;
                    }
                }
            }
        }));
        copies->start();
        std::unique_ptr<char[]> buffer(new char[blockSize]);
        for (CheckedFile& file : files) {
            if (job->isCancelled())
                break;
            const FileBytes counted(this, file.size);
            file.cardRead =
                hashFromDevice(file.path, file.size, file.modified, buffer.get(), counted.block(), &file.cardHash);
        }
        copies->wait();
    }

    // One reading's share of a file: the blocks read go on the bar, the rest of the file when it ends early (a copy
    // that is not there, a read that fails), never more than the file.
    class FileBytes {
    public:
        FileBytes(CardCheck* check, qint64 size) : check(check), left(size) {}
        FileBytes(const FileBytes&) = delete;
        FileBytes& operator=(const FileBytes&) = delete;
        ~FileBytes() { check->advance(left); }
        HashBlockCallback block() const
        {
            return [this](qint64 bytes) {
                const qint64 counted = qMin(bytes, left);
                left -= counted;
                return check->advance(counted);
            };
        }

    private:
        CardCheck* const check;
        mutable qint64 left;
    };

    bool advance(qint64 bytes)
    {
        if (bytes > 0) {
            job->advance(result.card, bytes);
            sendFigures(false);
        }
        return !job->isCancelled();
    }

    void sendFigures(bool now)
    {
        QMutexLocker locker(&reportMutex);
        const qint64 at = job->now();
        if (!now && lastReportAt >= 0 && at - lastReportAt < CardMeter::minReportMs)
            return;
        lastReportAt = at;
        const CardFigures figures = job->figures(result.card);
        report(0, CardMeter::progressScale, CardMeter::scaled(figures.done, figures.total),
               QStringLiteral("Checking Card %1: %2").arg(result.card).arg(CardMeter::figures(figures)),
               Outcome::Running);
    }

    void report(int from, int to, int value, const QString& text, Outcome outcome)
    {
        if (hooks.progress)
            hooks.progress(result.card, from, to, value, text, outcome);
    }

    const EraseCheckHooks& hooks;
    const std::shared_ptr<CopyJobState> job;
    CardEraseCheck result;
    QMutex reportMutex; // both readings report
    qint64 lastReportAt = -1;
};

} // namespace

QStringList CardEraseCheck::lines() const
{
    if (!erasable)
        return {};
    const QString number = QString::number(card);
    if (cancelled)
        return {QStringLiteral("Card %1: the check was cancelled.").arg(number)};
    QStringList lines;
    if (unverified.isEmpty()) {
        lines << QStringLiteral("Card %1: all %2 files have verified copies.").arg(number).arg(files);
    } else {
        lines << QStringLiteral("Card %1: %2 of %3 files have no verified copy:")
                     .arg(number)
                     .arg(unverified.size())
                     .arg(files);
        for (const QString& name : unverified.mid(0, namesShown))
            lines << QStringLiteral("  ") + name;
        if (unverified.size() > namesShown)
            lines << QStringLiteral("  and %1 more").arg(unverified.size() - namesShown);
    }
    for (const QString& destination : unreadableDestinations)
        lines << QStringLiteral("Card %1: the copies on %2 cannot be read now.").arg(number, destination);
    return lines;
}

Outcome CardEraseCheck::outcome() const
{
    if (cancelled)
        return Outcome::Partial;
    if (!ledgerReadable)
        return Outcome::Failed;
    return unverified.isEmpty() && unreadableDestinations.isEmpty() ? Outcome::Done : Outcome::Warned;
}

bool EraseCheckResult::confirmNeeded() const
{
    if (cancelled || !ledgerError.isEmpty())
        return true;
    for (const CardEraseCheck& card : cards) {
        if (card.erasable && !card.allVerified())
            return true;
    }
    return false;
}

QStringList EraseCheckResult::lines() const
{
    QStringList lines;
    if (!ledgerError.isEmpty())
        lines << QStringLiteral("The record of earlier copies could not be read.");
    for (const CardEraseCheck& card : cards)
        lines << card.lines();
    return lines;
}

EraseCheckResult checkCardsBeforeErase(const QStringList& cardFolders, const EraseCheckHooks& hooks)
{
    const std::shared_ptr<CopyJobState> job = hooks.job ? hooks.job : std::make_shared<CopyJobState>();
    EraseCheckResult result;
    result.cards.resize(3);
    CardEraseCheck* const cards = result.cards.data(); // detached here, before the threads write into it
    QString ledgerErrors[3];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            CardCheck check(i + 1, cardFolders.value(i), hooks, job);
            cards[i] = check.run(&ledgerErrors[i]);
        }));
        threads.back()->start();
    }
    for (const auto& thread : threads)
        thread->wait();
    for (const QString& error : ledgerErrors) {
        if (result.ledgerError.isEmpty())
            result.ledgerError = error;
    }
    if (!result.ledgerError.isEmpty())
        qWarning().noquote()
            << QStringLiteral("The record of earlier copies could not be read: %1").arg(result.ledgerError);
    result.cancelled = job->isCancelled();
    return result;
}
