#pragma once

// What the card benchmarks share: card files of fresh bytes, parallel runs of other programs, and the copy job
// through AppController timed to its end.

#include "appcontroller.h"
#include "mountwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cardbench {

constexpr qint64 mib = 1024 * 1024;

inline bool writeFile(const QString& path, qint64 size, QByteArray& block)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < size;) {
        // Fresh bytes in every file, so no layer can share or compress them.
        block[int(written / block.size()) % block.size()] = char(QRandomGenerator::global()->generate());
        const qint64 chunk = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), chunk) != chunk)
            return false;
        written += chunk;
    }
    return true;
}

// A block of random bytes for writeFile.
inline QByteArray randomBlock()
{
    QByteArray block(int(4 * mib), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    return block;
}

// A card of bytes: four large .MOV files (three quarters of it) and 256 KiB .JPG files for the rest.
inline bool makeCard(const QString& root, qint64 bytes)
{
    QByteArray block = randomBlock();
    const qint64 videoBytes = bytes * 3 / 4 / 4;
    for (int i = 1; i <= 4; ++i) {
        if (!writeFile(QString("%1/DCIM/100MEDIA/CLIP%2.MOV").arg(root).arg(i, 4, 10, QChar('0')), videoBytes, block))
            return false;
    }
    const qint64 photoBytes = 256 * 1024;
    const qint64 photos = (bytes - 4 * videoBytes) / photoBytes;
    for (qint64 i = 1; i <= photos; ++i) {
        if (!writeFile(QString("%1/DCIM/101MEDIA/IMG_%2.JPG").arg(root).arg(i, 4, 10, QChar('0')), photoBytes, block))
            return false;
    }
    return true;
}

// A card whose large clip is listed after many photos: 40 photos of 256 KiB, then one clip of the rest of bytes.
inline bool makeClipAfterPhotosCard(const QString& root, qint64 bytes)
{
    QByteArray block = randomBlock();
    const qint64 photoBytes = 256 * 1024;
    for (int i = 1; i <= 40; ++i) {
        if (!writeFile(QString("%1/DCIM/100MEDIA/IMG_%2.JPG").arg(root).arg(i, 4, 10, QChar('0')), photoBytes, block))
            return false;
    }
    return writeFile(QString("%1/DCIM/101MEDIA/CLIP0041.MOV").arg(root), bytes - 40 * photoBytes, block);
}

// A card of photos of photoBytes each, all behind one camera-like JPEG header (header: the picture's segments up
// to its scan), their scans fresh bytes.
inline bool makePhotoCard(const QString& root, int photos, qint64 photoBytes, const QByteArray& header)
{
    QByteArray block = randomBlock();
    for (int i = 1; i <= photos; ++i) {
        const QString path =
            QString("%1/DCIM/%2MEDIA/IMG_%3.JPG").arg(root).arg(100 + (i - 1) / 999).arg(i, 4, 10, QChar('0'));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        block[i % block.size()] = char(QRandomGenerator::global()->generate());
        const qint64 scan = photoBytes - header.size() - 2;
        if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() ||
            file.write(block.constData() + (i * 4099) % (block.size() - scan), scan) != scan ||
            file.write("\xff\xd9", 2) != 2)
            return false;
    }
    return true;
}

// Never the user's own log or settings: HOME and the XDG folders in home, before the application object.
inline void useHome(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
}

inline void syncAll()
{
    QProcess::execute("sync", {});
}

// Runs one program per argument list at once and waits for all of them.
inline void runInParallel(const QString& program, const std::vector<QStringList>& argumentLists)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : argumentLists) {
        processes.emplace_back(new QProcess);
        processes.back()->setStandardOutputFile(QProcess::nullDevice());
        processes.back()->start(program, arguments);
    }
    for (auto& process : processes)
        process->waitForFinished(-1);
}

// Three parallel `cp -r` of the cards into target/card1..3 followed by `sync`, in seconds.
inline double copyWithCp(const QStringList& cards, const QString& target)
{
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    std::vector<QStringList> copies;
    copies.reserve(3);
    for (int i = 0; i < 3; ++i)
        copies.push_back({"-r", cards[i], QString("%1/card%2").arg(target).arg(i + 1)});
    runInParallel("cp", copies);
    syncAll();
    return timer.elapsed() / 1000.0;
}

inline QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The job's figures as a window takes them: each report handled on the main thread as it comes, the text kept
// as a bar keeps it, the percent as the title does, and the mount table watched meanwhile.
struct Follower {
    int reports = 0;
    int percent = -1;
    QString texts[4];
};

// The verified copy job of three cards into target (and into backup, unless empty) and a sync after it, in seconds;
// summaries counts the cards that ended on "Copied ..." (with a backup: "... to both folders.").
inline double runJob(const QStringList& cards, const QString& target, int* summaries, Follower* follower = nullptr,
                     const QString& backup = QString())
{
    AppController controller;
    controller.setBackupFolder(backup);
    *summaries = 0;
    const QString summaryEnd = backup.isEmpty() ? QStringLiteral(" photos.") : QStringLiteral(" to both folders.");
    // Each card's last text, told when a card did not end on its summary.
    auto lastTexts = std::make_shared<std::array<QString, 4>>();
    QObject::connect(&controller, &AppController::updateCardProgress, &controller,
                     [summaries, follower, summaryEnd, lastTexts](const QVariant& card, const QVariant&,
                                                                  const QVariant&, const QVariant&,
                                                                  const QVariant& text) {
                         (*lastTexts)[card.toInt() & 3] = text.toString();
                         // Without a backup a card whose files were all copied before ends "(N already copied).".
                         if (text.toString().startsWith("Copied ") &&
                             (text.toString().endsWith(summaryEnd) ||
                              (summaryEnd == " photos." && text.toString().endsWith(" already copied)."))))
                             ++*summaries;
                         if (follower) {
                             ++follower->reports;
                             follower->texts[card.toInt() & 3] = text.toString();
                         }
                     });
    std::unique_ptr<MountWatcher> watcher;
    if (follower) {
        watcher = std::make_unique<MountWatcher>();
        QObject::connect(&controller, &AppController::updateCopyProgress, &controller,
                         [follower](const QVariant& percent) { follower->percent = percent.toInt(); });
    }
    QElapsedTimer timer;
    timer.start();
    controller.copyFiles(cards[0], cards[1], cards[2], target, QString(), "bench");
    if (follower) {
        // The main thread's event loop runs, as the window's does, until the pool is done.
        QEventLoop loop;
        std::unique_ptr<QThread> waiter(QThread::create([] { QThreadPool::globalInstance()->waitForDone(-1); }));
        QObject::connect(waiter.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        waiter->start();
        loop.exec();
        waiter->wait();
    } else {
        QThreadPool::globalInstance()->waitForDone(-1);
    }
    syncAll();
    const double seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents();
    if (*summaries < cards.size()) {
        for (int card = 1; card <= 3; ++card)
            std::fprintf(stderr, "card %d ended: %s\n", card, qPrintable((*lastTexts)[card]));
    }
    return seconds;
}

// Reads every file to nowhere in 4 MiB reads after telling the kernel that it is read from start to end, as cat
// does; the bytes read.
inline qint64 readToNowhere(const QStringList& files)
{
    std::unique_ptr<char[]> buffer(new char[4 * mib]);
    qint64 total = 0;
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (ssize_t got; (got = ::read(fd, buffer.get(), 4 * mib)) > 0;)
            total += got;
        ::close(fd);
    }
    return total;
}

struct ParallelRead {
    double seconds = 0;
    std::vector<qint64> bytes; // per reader
};

// One reader per list, all at once.
inline ParallelRead readInParallel(const std::vector<QStringList>& lists)
{
    ParallelRead result;
    result.bytes.assign(lists.size(), 0);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> readers;
    for (size_t i = 0; i < lists.size(); ++i)
        readers.emplace_back([&result, &lists, i] { result.bytes[i] = readToNowhere(lists[i]); });
    for (std::thread& reader : readers)
        reader.join();
    result.seconds = timer.nsecsElapsed() / 1e9;
    return result;
}

inline double megabytesPerSecond(qint64 bytes, double seconds)
{
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What the benchmarks of plain cards take: --card-mib N, --runs R, --dir FOLDER.
struct PlainCardOptions {
    qint64 cardMib;
    int runs;
    QString folder = QDir::tempPath();
};

inline PlainCardOptions plainCardOptions(const QStringList& args, PlainCardOptions options)
{
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--card-mib")
            options.cardMib = args[i + 1].toLongLong();
        else if (args[i] == "--runs")
            options.runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--dir")
            options.folder = args[i + 1];
    }
    return options;
}

// Three cards of cardMib each (makeCard) in folder, synced and told; empty, told on standard error, when one
// could not be made.
inline QStringList makeThreeCards(const QString& folder, qint64 cardMib)
{
    QStringList cards;
    for (int i = 1; i <= 3; ++i) {
        cards << QDir(folder).filePath(QString("card%1").arg(i));
        if (!makeCard(cards.last(), cardMib * mib)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(cards.last()));
            return {};
        }
    }
    syncAll();
    std::printf("cards: 3 x %lld MiB in %s\n", cardMib, qPrintable(folder));
    return cards;
}

} // namespace cardbench
