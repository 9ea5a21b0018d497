/*
 * Checks the files below a destination against its manifests. The calling thread reads the
 * manifests in name order and merges their listings into one entry per path. Up to three reader
 * threads then open and hash the files, each storing an outcome in the slot of its file, while the
 * calling thread waits for those slots in listing order, counts them and reports. The merged
 * listing must stay unchanged while readers run, the outcome slots are guarded by a mutex, and the
 * readers are joined before the summary is made.
 */
#include "manifestcheck.h"

#include "bytesize.h"
#include "descriptor.h"
#include "manifest.h"
#include "xxh64.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Large reads, on a few readers at once (the copies of three cards, as three hashing programs side by side would
// read them): a device answers several requests faster than one. A manifest larger than this is no manifest of ours.
constexpr std::size_t blockSize = std::size_t(1) << 20;
// Each reader has a block buffer of its own, so three of them take 3 MiB.
constexpr int maxReaders = 3;
// A manifest is read into memory whole, so this also bounds what one can take: 512 MiB.
constexpr qint64 maxManifestBytes = qint64(512) << 20;
// The bar's scale, as the copy job's; reports that only move it on come at most this often.
constexpr int progressScale = 1000000;
// It is also how long the reporting thread waits for an outcome before it sends the figures again.
constexpr qint64 minReportMs = 100;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Good for a single run: the counters, the next file and the stop flags are not set back. The
// hooks are kept by reference and must outlive the object.
class Check {
public:
    Check(const QString& root, const ManifestCheckHooks& hooks) : root(root), hooks(hooks) {}

    ManifestCheckResult run()
    {
        if (!QFileInfo(root).isDir()) {
            refuse(QStringLiteral("Error: No such folder: %1").arg(root));
            return result;
        }
        const QDir folder(manifestFolder(root));
        // Sorting by name puts generations in the order of their zero-padded numbers, "0009_..."
        // before "0010_...". readGeneration() depends on it, as the listing read last wins.
        const QStringList names = folder.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            refuse(QStringLiteral("Error: No manifests in %1").arg(folder.path()));
            return result;
        }
        // Set only past both refusals, so a caller can tell "nothing to check" from a check that
        // found problems.
        result.started = true;
        report(0, 0, 0,
               names.size() == 1 ? QStringLiteral("Reading the manifest ...")
                                 : QStringLiteral("Reading %1 manifests ...").arg(names.size()));

        QVector<ManifestGeneration> chain;
        QHash<QString, QString> chained; // name -> C4 ID
        const QString chainPath = folder.filePath(QStringLiteral("ascmhl_chain.xml"));
        // Without its chain the history cannot be told whole: each generation is then in doubt, told once.
        const bool chainRead = QFileInfo::exists(chainPath) && readManifestChain(root, &chain);
        // readManifestChain() also returns true when there is no chain, so existence is tested
        // apart. In both cases chainRead is false, which keeps the loop below from reporting each
        // manifest as unchained as well.
        if (!QFileInfo::exists(chainPath))
            manifestProblem(QStringLiteral("Error: The manifest chain is missing: %1").arg(chainPath));
        else if (!chainRead)
            manifestProblem(QStringLiteral("Error: The manifest chain cannot be read: %1").arg(chainPath));
        for (const ManifestGeneration& generation : qAsConst(chain)) {
            chained.insert(generation.name, generation.c4);
            if (!names.contains(generation.name))
                manifestProblem(QStringLiteral("Error: Manifest missing: %1").arg(folder.filePath(generation.name)));
        }
        for (const QString& name : names) {
            if (chainRead && !chained.contains(name))
                manifestProblem(
                    QStringLiteral("Error: The manifest %1 is not in the manifest chain").arg(folder.filePath(name)));
            // A manifest outside the chain is still read and its files checked. Its C4 ID is then
            // an empty string, which skips the comparison of its bytes.
            readGeneration(folder.filePath(name), chained.value(name));
        }

        checkFiles();
        finish();
        return result;
    }

private:
    // Called on the thread that runs run(), not by the readers, so the progress hook needs no
    // locking against itself.
    void report(int from, int to, int value, const QString& text, JobOutcome::Kind outcome = JobOutcome::Running)
    {
        if (hooks.progress)
            hooks.progress(from, to, value, text, outcome);
    }

    void refuse(const QString& text)
    {
        qWarning().noquote() << text;
        report(0, 1, 1, text, JobOutcome::Refused);
    }

    // Keeps the bar where it is: a Failed report with the value below its end marks one problem,
    // not the end of the check.
    void problem(const QString& text)
    {
        qWarning().noquote() << text;
        report(0, progressScale, position(), text, JobOutcome::Failed);
    }

    // The bar runs on bytes, on a fixed scale that holds any size, below its end until the summary.
    int position() const
    {
        // Covers the time before the sizes are summed and listings without any size, where the
        // division would be by zero.
        if (totalBytes <= 0 || doneBytes <= 0)
            return 0;
        // With 500 of 2000 bytes done this gives 250000; with all done it gives 999999, as the end
        // is left to finish(). Dividing as double avoids the overflow that multiplying large byte
        // counts by the scale could bring.
        return int(std::min<double>(progressScale - 1, double(doneBytes) / double(totalBytes) * progressScale));
    }

    void sendFigures()
    {
        sinceReport.start();
        report(0, progressScale, position(),
               current + QStringLiteral(" \u2014 %1 of %2").arg(byteSizeText(doneBytes), byteSizeText(totalBytes)));
    }

    // The count alone is enough to make the summary Failed, even when each listed file is equal.
    void manifestProblem(const QString& text)
    {
        ++result.manifestProblems;
        problem(text);
    }

    // Without a hook there is no stop. Readers reach this too, through stopNow(), so the hook must
    // be callable from other threads.
    bool stopRequested() const { return hooks.stopRequested && hooks.stopRequested(); }

    void readGeneration(const QString& path, const QString& c4)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            manifestProblem(QStringLiteral("Error: The manifest %1 cannot be read: %2").arg(path, file.errorString()));
            return;
        }
        if (file.size() > maxManifestBytes) {
            manifestProblem(QStringLiteral("Error: The manifest %1 cannot be read: it is too large").arg(path));
            return;
        }
        const QByteArray content = file.readAll();
        // A changed manifest is counted but still read, so the files it lists are checked all the
        // same.
        if (!c4.isEmpty() && c4Id(content) != c4)
            manifestProblem(QStringLiteral("Error: The manifest %1 has changed since it was written").arg(path));
        QVector<ListedFile> listed;
        QString error;
        if (!readManifest(content, &listed, &error)) {
            manifestProblem(QStringLiteral("Error: The manifest %1 cannot be read: %2").arg(path, error));
            return;
        }
        // A later generation's listing of a path replaces an earlier one: it tells of the file there now.
        for (const ListedFile& entry : qAsConst(listed)) {
            // The index holds positions in files, so a replaced entry keeps its place. A path
            // listed by generations 1 and 3 is checked where generation 1 put it, with the size
            // and hashes of generation 3.
            const auto at = index.constFind(entry.path);
            if (at != index.constEnd()) {
                files[at.value()] = entry;
            } else {
                // The size before the append is the position the new entry gets, so the insert has
                // to come first.
                index.insert(entry.path, files.size());
                files.append(entry);
            }
        }
    }

    // What the check of one file found, told by the thread that reports, in the listing's order.
    struct Outcome {
        // Pending means no reader has finished the file yet, and is what the reporting thread
        // waits on. Stopped marks a file left unread or broken off, which is counted nowhere.
        enum Kind { Pending, Equal, Missing, Differs, Unchecked, Stopped } kind = Pending;
        QString text;
    };

    void checkFiles()
    {
        result.listed = files.size();
        // An unlisted size is -1 and counts as 0 here, as it does when readFiles() settles the
        // bar.
        for (const ListedFile& file : qAsConst(files))
            totalBytes += qMax<qint64>(0, file.size);
        // Made in full before the first reader starts, each slot Pending. It is not resized
        // afterwards, so readers can fill their slots in whatever order they finish.
        outcomes = QVector<Outcome>(files.size());
        std::vector<std::thread> readers;
        // Two files get two readers; an empty listing gets none, and the loop below does not run.
        const int readerCount = std::min(maxReaders, int(files.size()));
        readers.reserve(size_t(readerCount));
        for (int i = 0; i < readerCount; ++i)
            readers.emplace_back([this] { readFiles(); });
        for (int i = 0; i < files.size(); ++i) {
            if (stopNow()) {
                result.stopped = true;
                break;
            }
            current = QStringLiteral("Verifying %1/%2: %3").arg(checkedSoFar + 1).arg(files.size()).arg(files[i].path);
            sendFigures();
            Outcome outcome;
            {
                std::unique_lock<std::mutex> lock(outcomeMutex);
                // A reader's notification may be for another file, and a wait can also end without
                // one, so the slot itself is tested each time.
                while (outcomes[i].kind == Outcome::Pending) {
                    if (outcomeReady.wait_for(lock, std::chrono::milliseconds(minReportMs)) ==
                        std::cv_status::timeout) {
                        // The hook runs without the mutex, so a slow one does not hold up readers
                        // storing outcomes. An outcome stored meanwhile is not lost, since the
                        // loop tests the slot again after locking.
                        lock.unlock();
                        sendFigures();
                        lock.lock();
                    }
                }
                // Copied under the lock, so that tell() can report from the copy after the lock is
                // given up.
                outcome = outcomes[i];
            }
            if (!tell(outcome)) {
                result.stopped = true;
                break;
            }
            // Counts outcomes told, not files read: readers may be ahead, and what they finished
            // after a stop is left out.
            ++checkedSoFar;
        }
        stopping = true; // the readers leave the files after a stop unread
        // The readers use this object's members, and destroying a thread that was not joined ends
        // the program.
        for (std::thread& reader : readers)
            reader.join();
    }

    // False for a stop within the file.
    bool tell(const Outcome& outcome)
    {
        switch (outcome.kind) {
        case Outcome::Equal:
            ++result.equal;
            break;
        case Outcome::Missing:
            ++result.missing;
            problem(outcome.text);
            break;
        case Outcome::Differs:
            differs(outcome.text);
            break;
        case Outcome::Unchecked:
            unchecked(outcome.text);
            break;
        case Outcome::Pending:
        case Outcome::Stopped:
            return false;
        }
        return true;
    }

    // A reader thread: takes the next file not taken, in the listing's order, until none is left or a stop came.
    void readFiles()
    {
        std::unique_ptr<char[]> buffer(new char[blockSize]);
        for (;;) {
            // The atomic increment hands each index to one reader. Each reader also takes one
            // index past the end before it returns, so five files and three readers leave nextFile
            // at 8.
            const int i = nextFile++;
            if (i >= files.size())
                return;
            Outcome outcome;
            // Files skipped after a stop still get an outcome; without one the reporting thread
            // could wait for a slot that stays Pending.
            if (stopping || stopNow()) {
                outcome.kind = Outcome::Stopped;
            } else {
                // A missing file listed with 1000 bytes adds 1000 below; one that failed after 400
                // bytes adds the other 600. Where no size is listed, the bytes read are taken off
                // again, matching the total.
                qint64 read = 0;
                outcome = checkFile(files[i], buffer.get(), &read);
                // The file counts with its listed size on the bar, however much of it was read.
                doneBytes += qMax<qint64>(0, files[i].size) - read;
            }
            std::lock_guard<std::mutex> lock(outcomeMutex);
            outcomes[i] = outcome;
            outcomeReady.notify_all();
        }
    }

    // Whether a stop was asked for: the hook is asked by one thread at a time, and once it said yes it stays so.
    bool stopNow()
    {
        if (stopped)
            return true;
        std::lock_guard<std::mutex> lock(stopMutex);
        // Tested again under the mutex, as another thread may have got its yes while this one
        // waited.
        if (!stopped && stopRequested())
            stopped = true;
        return stopped;
    }

    static Outcome found(Outcome::Kind kind, const QString& text = QString())
    {
        Outcome outcome;
        outcome.kind = kind;
        outcome.text = text;
        return outcome;
    }

    // Runs on a reader thread; *read counts the bytes read and already added to the bar.
    Outcome checkFile(const ListedFile& file, char* buffer, qint64* read)
    {
        // Cleaning folds inner ".." parts to the front, so "a/../../x" becomes "../x" and the
        // prefix test catches it.
        const QString relative = QDir::cleanPath(file.path);
        if (QDir::isAbsolutePath(relative) || relative == QLatin1String("..") ||
            relative.startsWith(QLatin1String("../")))
            return found(Outcome::Unchecked,
                         QStringLiteral("Error: Not checked: %1 lies outside the destination").arg(file.path));
        const QString path = QDir(root).filePath(relative);
        const int opened = openBelow(root, relative);
        // Taken at once, before later calls can change errno.
        const int error = errno;
        const Descriptor in(opened);
        if (in.fd < 0 && error == EXDEV)
            return found(Outcome::Unchecked,
                         QStringLiteral("Error: Not checked: %1 lies outside the destination").arg(file.path));
        if (in.fd < 0) {
            // The open failed, so the path is looked up by name to tell a missing file from one
            // that is there but unreadable. A symbolic link whose target is gone counts as
            // missing.
            const QFileInfo info(path);
            if (!info.exists())
                return found(Outcome::Missing, QStringLiteral("Error: Missing: %1").arg(file.path));
            if (!info.isFile())
                return found(Outcome::Differs,
                             QStringLiteral("Error: Differs from its manifest: %1 is no file").arg(file.path));
            return found(Outcome::Unchecked,
                         QStringLiteral("Error: Could not read %1: %2").arg(file.path, systemError(error)));
        }
        const int fd = in.fd;
        struct stat status;
        // Asks the open descriptor, not the path, so the size and type belong to the very file
        // that is hashed below.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            return found(Outcome::Differs,
                         QStringLiteral("Error: Differs from its manifest: %1 is no file").arg(file.path));
        // A wrong size settles the matter without reading the file. It comes before the test for
        // hashes, so a file listed with a size but no hash can still be found different.
        if (file.size >= 0 && status.st_size != file.size)
            return found(Outcome::Differs,
                         QStringLiteral("Error: Differs from its manifest: %1 (%2 bytes, listed %3 bytes)")
                             .arg(file.path)
                             .arg(qint64(status.st_size))
                             .arg(file.size));
        if (!file.hasXxh64 && !file.hasXxh128)
            return found(Outcome::Unchecked,
                         QStringLiteral("Error: Not checked: %1 is listed without an XXH64 or XXH128").arg(file.path));
#ifdef POSIX_FADV_DONTNEED
        // Pages still cached would be read instead of the device: dropping the clean ones reads what it holds.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        qint64 length = 0;
        // Run as hashing proceeds: it moves the bar within a file, and its false return asks for
        // the reading to end.
        const auto block = [this, read](qint64 bytes) {
            doneBytes += bytes;
            *read += bytes;
            return !stopNow();
        };
        // The strongest hash listed is the one checked.
        bool readWhole = false;
        QString differs;
        if (file.hasXxh128) {
            Xxh128Value hash;
            readWhole = hashDescriptor(fd, buffer, blockSize, &hash, &length, block);
            if (hash != file.xxh128)
                differs = QStringLiteral("XXH128 %1, listed %2").arg(hashText(hash), hashText(file.xxh128));
        } else {
            quint64 hash = 0;
            readWhole = hashDescriptor(fd, buffer, blockSize, &hash, &length, block);
            if (hash != file.xxh64)
                differs = QStringLiteral("XXH64 %1, listed %2").arg(hashText(hash), hashText(file.xxh64));
        }
        // Tested before the comparison counts: the hash of a file read in part would nearly always
        // differ. ECANCELED is taken as the stop asked for by block, another error as a failed
        // read.
        if (!readWhole) {
            if (errno == ECANCELED)
                return found(Outcome::Stopped);
            return found(Outcome::Unchecked,
                         QStringLiteral("Error: Could not read %1: %2").arg(file.path, systemError(errno)));
        }
        // The file may have grown or shrunk between the fstat() and the end of the reading.
        if (differs.isEmpty() && file.size >= 0 && length != file.size)
            differs = QStringLiteral("%1 bytes read, listed %2 bytes").arg(length).arg(file.size);
        if (!differs.isEmpty())
            return found(Outcome::Differs,
                         QStringLiteral("Error: Differs from its manifest: %1 (%2)").arg(file.path, differs));
        return found(Outcome::Equal);
    }

    void differs(const QString& text)
    {
        ++result.differing;
        problem(text);
    }

    void unchecked(const QString& text)
    {
        ++result.unchecked;
        problem(text);
    }

    void finish()
    {
        const int total = files.size();
        // A stop comes before the other results: the outcome is Partial even when problems were
        // found, which were reported one by one already.
        if (result.stopped) {
            const QString text = QStringLiteral("Stopped: %1 of %2 files checked.").arg(checkedSoFar).arg(total);
            qWarning().noquote() << text;
            report(0, 1, 1, text, JobOutcome::Partial);
            return;
        }
        QStringList parts;
        if (result.missing > 0)
            parts << QStringLiteral("%1 missing").arg(result.missing);
        if (result.differing > 0)
            parts << QStringLiteral("%1 different").arg(result.differing);
        if (result.unchecked > 0)
            parts << QStringLiteral("%1 not checked").arg(result.unchecked);
        if (result.manifestProblems == 1)
            parts << QStringLiteral("1 manifest in doubt");
        else if (result.manifestProblems > 1)
            parts << QStringLiteral("%1 manifests in doubt").arg(result.manifestProblems);
        // Each outcome told raises exactly one counter, so with no problem counted the equal files
        // are all those listed, and the total can stand for both numbers.
        if (parts.isEmpty()) {
            const QString text = QStringLiteral("Verified %1/%2 files: all present and equal.").arg(total).arg(total);
            qInfo().noquote() << text;
            report(0, 1, 1, text, JobOutcome::Done);
            return;
        }
        // Of 10 files with 2 missing and 1 different this reads "Error: Verified 7/10 files: 2
        // missing, 1 different."
        const QString text =
            QStringLiteral("Error: Verified %1/%2 files: %3.").arg(result.equal).arg(total).arg(parts.join(", "));
        qWarning().noquote() << text;
        report(0, 1, 1, text, JobOutcome::Failed);
    }

    const QString root;
    const ManifestCheckHooks& hooks;
    ManifestCheckResult result;
    QVector<ListedFile> files;
    // From a path, spelled as listed, to its position in files.
    QHash<QString, int> index;
    int checkedSoFar = 0;
    qint64 totalBytes = 0;
    std::atomic<qint64> doneBytes{0}; // added to by the readers
    // The readers' side: the next file to take, each file's outcome, and the stop once asked for.
    std::atomic<int> nextFile{0};
    QVector<Outcome> outcomes;
    std::mutex outcomeMutex;
    std::condition_variable outcomeReady;
    std::mutex stopMutex;
    // stopped: the hook said yes. stopping: the reporting thread is done with the outcomes, after
    // a stop or at the end.
    std::atomic<bool> stopped{false}, stopping{false};
    QString current; // "Verifying 3/120: <path>"
    QElapsedTimer sinceReport;
};

} // namespace

// Blocks until the check has ended and its readers are joined.
ManifestCheckResult checkManifests(const QString& destinationRoot, const ManifestCheckHooks& hooks)
{
    return Check(destinationRoot, hooks).run();
}
