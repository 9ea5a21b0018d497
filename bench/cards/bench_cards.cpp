// The verified copy job of three cards through AppController against two baselines measured in the same run and on
// the same file system: `cp -r` of the same trees in three parallel processes followed by `sync`, and the naive
// verified pipeline, the same copies and sync followed by `xxhsum -H64` of every copy (one per card tree, in
// parallel) after dropping the copy's cached pages, so that the hash reads what is on the device.
//
//   bench_cards [--card-mib N] [--runs R] [--dir FOLDER]
//
// Each card holds four large .MOV files (three quarters of its size) and 256 KiB .JPG files for the rest. Prints
// every timing and the ratios job / naive pipeline (goal: at most 1.0) and job / cp + sync (goal: at most 1.6).

#include "appcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 mib = 1024 * 1024;

bool writeFile(const QString& path, qint64 size, QByteArray& block)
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

bool makeCard(const QString& root, qint64 bytes)
{
    QByteArray block(int(4 * mib), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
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

void syncAll()
{
    QProcess::execute("sync", {});
}

// Runs one program per argument list at once and waits for all of them.
void runInParallel(const QString& program, const std::vector<QStringList>& argumentLists)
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

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

struct BaselineTimes {
    double copied = 0; // cp -r x3 + sync
    double hashed = 0; // the same, then xxhsum of every copy read from the device
};

BaselineTimes runBaselines(const QStringList& cards, const QString& target)
{
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    std::vector<QStringList> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back({"-r", cards[i], QString("%1/card%2").arg(target).arg(i + 1)});
    runInParallel("cp", copies);
    syncAll();
    BaselineTimes times;
    times.copied = timer.elapsed() / 1000.0;

    std::vector<QStringList> hashes;
    for (int i = 0; i < 3; ++i) {
        const QStringList files = filesBelow(QString("%1/card%2").arg(target).arg(i + 1));
        // What `dd if=F iflag=nocache count=0` does: the clean pages of the copy go, the hash reads the device.
        for (const QString& file : files) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        hashes.push_back(QStringList{"-H64"} + files);
    }
    runInParallel("xxhsum", hashes);
    times.hashed = timer.elapsed() / 1000.0;
    return times;
}

double runJob(const QStringList& cards, const QString& target, int* summaries)
{
    AppController controller;
    *summaries = 0;
    QObject::connect(&controller, &AppController::updateCardProgress, &controller,
                     [summaries](QVariant, QVariant, QVariant, QVariant, QVariant text) {
                         if (text.toString().startsWith("Copied ") && text.toString().endsWith(" photos."))
                             ++*summaries;
                     });
    QElapsedTimer timer;
    timer.start();
    controller.copyFiles(cards[0], cards[1], cards[2], target, QString(), "bench");
    QThreadPool::globalInstance()->waitForDone(-1);
    syncAll();
    const double seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own log or settings.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QCoreApplication app(argc, argv);

    qint64 cardMib = 1024;
    int runs = 3;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--card-mib")
            cardMib = args[i + 1].toLongLong();
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--dir")
            folder = args[i + 1];
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir work(folder + "/bench_cards-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", qPrintable(folder));
        return 1;
    }
    QStringList cards;
    for (int i = 1; i <= 3; ++i) {
        cards << work.filePath(QString("card%1").arg(i));
        if (!makeCard(cards.last(), cardMib * mib)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(cards.last()));
            return 1;
        }
    }
    syncAll();
    std::printf("cards: 3 x %lld MiB in %s\n", cardMib, qPrintable(work.path()));

    std::vector<double> copied, hashed, job;
    for (int run = 1; run <= runs; ++run) {
        const QString cpTarget = work.filePath("cp");
        const BaselineTimes baseline = runBaselines(cards, cpTarget);
        copied.push_back(baseline.copied);
        hashed.push_back(baseline.hashed);
        QDir(cpTarget).removeRecursively();
        syncAll();

        int summaries = 0;
        const QString jobTarget = work.filePath("job");
        job.push_back(runJob(cards, jobTarget, &summaries));
        QDir(jobTarget).removeRecursively();
        syncAll();
        std::printf("run %d: cp -r x3 + sync %.2f s, + xxhsum from the device %.2f s, verified copy job %.2f s "
                    "(%d summaries), ratios %.3f and %.3f\n",
                    run, copied.back(), hashed.back(), job.back(), summaries, job.back() / hashed.back(),
                    job.back() / copied.back());
    }
    const double toNaive = median(job) / median(hashed);
    const double toCopy = median(job) / median(copied);
    std::printf("median: cp -r x3 + sync %.2f s, + xxhsum %.2f s, verified copy job %.2f s, %.0f MiB/s\n",
                median(copied), median(hashed), median(job), 3.0 * cardMib / median(job));
    // Reading every copy back costs about what writing it did on a device that reads no faster than it writes:
    // the naive pipeline's own ratio shows what any job that reads each copy back after writing it starts from.
    std::printf("the naive pipeline takes %.3f x cp -r + sync here\n", median(hashed) / median(copied));
    std::printf("ratio job/naive verified pipeline %.3f (goal <= 1.0): %s\n", toNaive,
                toNaive <= 1.0 ? "met" : "NOT met");
    std::printf("ratio job/(cp -r + sync) %.3f (goal <= 1.6): %s\n", toCopy, toCopy <= 1.6 ? "met" : "NOT met");
    return 0;
}
