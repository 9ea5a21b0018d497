// The verified copy job of three cards through AppController against two baselines measured in the same run and on
// the same file system: `cp -r` of the same trees in three parallel processes followed by `sync`, and the naive
// verified pipeline, the same copies and sync followed by `xxhsum -H64` of every copy (one per card tree, in
// parallel) after dropping the copy's cached pages, so that the hash reads what is on the device.
//
//   bench_cards [--card-mib N] [--photos P] [--runs R] [--dir FOLDER]
//
// Each card holds four large .MOV files (three quarters of its size) and 256 KiB .JPG files for the rest. Prints
// every timing and the ratios job / naive pipeline (goal: at most 1.0) and job / cp + sync (goal: at most 1.6).
// Then many small files: three cards of P photos of 40 KB (4000 by default) behind a camera's JPEG header, the
// caches dropped before every run (as root), against the goals of at most 1.0 x the naive pipeline, 2.0 x cp -r +
// sync, and twice cp's processor time (user and system). Then the same cards run again into a destination holding
// their copies as the ledger's history of them grows, the last run's processor time against the first's.
// The job's log lines go to the log file of a temporary home, as they do in the window.
// Each run also copies once more with the reports followed as they come, as the window does, and the mount table
// watched: that ratio to cp + sync beside the plain one shows what the bars and the watcher cost. Then the cost of
// one bar step, the space check on three cards of 3000 files, and (as root) the mount watcher's reaction time.

#include "cardbench.h"
#include "cardmeter.h"
#include "freespace.h"
#include "logging.h"

#include "exiv2support.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace cardbench;

namespace {

struct BaselineTimes {
    double copied = 0;        // cp -r x3 + sync
    double hashed = 0;        // the same, then xxhsum of every copy read from the device
    double copiedCpu = 0;     // the processor time of cp -r x3 + sync
    double copiedMachine = 0; // the whole machine's busy processor time meanwhile
};

// The whole machine's busy processor seconds so far (/proc/stat: user, nice, system, irq, softirq), which also
// counts the kernel's writeback threads: `sync` leaves the writing of cp's pages to them, while the job starts the
// write-back of its copies from its own threads, so only this figure weighs both alike.
double machineBusySeconds()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    if (fields.size() < 8 || fields[0] != "cpu")
        return 0;
    double ticks = 0;
    for (const int field : {1, 2, 3, 6, 7})
        ticks += fields[field].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Processor seconds (user and system) of this process's threads, or of its children that were waited for.
double cpuSeconds(int who)
{
    struct rusage usage {};
    ::getrusage(who, &usage);
    const auto seconds = [](const struct timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

BaselineTimes runBaselines(const QStringList& cards, const QString& target)
{
    BaselineTimes times;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double machineBefore = machineBusySeconds();
    times.copied = copyWithCp(cards, target);
    times.copiedMachine = machineBusySeconds() - machineBefore;
    times.copiedCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    QElapsedTimer timer;
    timer.start();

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
    times.hashed = times.copied + timer.elapsed() / 1000.0;
    return times;
}

// What one bar step costs a card: CardMeter::advance, called for every block written and read back.
double meterNanoseconds()
{
    const auto job = std::make_shared<CopyJobState>();
    int sent = 0;
    CardMeter meter(
        1, [&sent](int, int, int, const QString&, Outcome) { ++sent; }, job, qint64(1) << 40);
    meter.beginFile(QStringLiteral("/card/DCIM/100MEDIA/CLIP0001.MOV"));
    constexpr int calls = 2000000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        meter.advance(4 * mib);
    return double(timer.nsecsElapsed()) / calls;
}

// The space check before a job's first file, on three cards of many small files.
double spaceCheckMilliseconds(const QString& folder, int filesPerCard)
{
    QStringList cards;
    QByteArray block(4096, 'p');
    for (int card = 1; card <= 3; ++card) {
        cards << QString("%1/small%2").arg(folder).arg(card);
        for (int i = 1; i <= filesPerCard; ++i)
            writeFile(
                QString("%1/DCIM/%2MEDIA/IMG_%3.JPG").arg(cards.last()).arg(100 + i / 1000).arg(i, 4, 10, QChar('0')),
                4096, block);
    }
    QElapsedTimer timer;
    timer.start();
    copyJobSpaceRefusal(cards, folder + "/target", QString(),
                        copyJobAllowance(
                            QString(), [] { return QString(); }, QString()));
    const double ms = timer.nsecsElapsed() / 1e6;
    for (const QString& card : cards)
        QDir(card).removeRecursively();
    return ms;
}

// From a tmpfs mounted below folder to the watcher's signal; -1 where mounting is not possible (not root).
double watcherMilliseconds(const QString& folder)
{
    if (::geteuid() != 0)
        return -1;
    const QString point = folder + "/watched";
    QDir().mkpath(point);
    MountWatcher watcher;
    QEventLoop loop;
    QElapsedTimer timer;
    double ms = -1;
    QObject::connect(&watcher, &MountWatcher::mountsChanged, &loop, [&] {
        ms = timer.nsecsElapsed() / 1e6;
        loop.quit();
    });
    timer.start();
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", point}) != 0)
        return -1;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QProcess::execute("umount", {point});
    return ms;
}

// Everything written is on the device and no file's pages are cached: each run reads the cards from the device.
bool dropCaches()
{
    syncAll();
    QFile drop("/proc/sys/vm/drop_caches");
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

// A camera's JPEG header: the segments of an encoded picture (its Exif with the camera and the time, tables, a
// 4000 x 3000 frame) up to its scan.
QByteArray cameraJpegHeader()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    prepareExiv2();
    auto picture = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), bytes.size());
    picture->readMetadata();
    picture->exifData()["Exif.Image.Make"] = "Marovex";
    picture->exifData()["Exif.Image.Model"] = "360 camera";
    picture->exifData()["Exif.Photo.DateTimeOriginal"] = "2026:12:31 10:00:00";
    picture->writeMetadata();
    Exiv2::BasicIo& io = picture->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(long(io.size()));
    bytes = QByteArray(reinterpret_cast<const char*>(written.pData_), int(written.size_));
    const int frame = bytes.indexOf("\xff\xc0");
    const int scan = bytes.indexOf("\xff\xda");
    if (frame < 0 || scan < 0)
        return QByteArray();
    const char size[4] = {char(3000 >> 8), char(3000 & 255), char(4000 >> 8), char(4000 & 255)};
    bytes.replace(frame + 5, 4, size, 4);
    const int scanHeader = (uchar(bytes[scan + 2]) << 8) | uchar(bytes[scan + 3]);
    return bytes.left(scan + 2 + scanHeader);
}

// Three cards card1..3 in work of photos of 40 KB behind header; empty, told on standard error, when one could not be
// made.
QStringList makeSmallPhotoCards(const QTemporaryDir& work, int photos, const QByteArray& header)
{
    QStringList cards;
    for (int i = 1; i <= 3; ++i) {
        cards << work.filePath(QString("card%1").arg(i));
        if (header.isEmpty() || !makePhotoCard(cards.last(), photos, 40 * 1000, header)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(cards.last()));
            return {};
        }
    }
    return cards;
}

// Three cards of many small photos: the copy job against cp -r + sync and the naive verified pipeline, in
// interleaved rounds, the caches dropped before every run.
void measureSmallFiles(const QString& folder, int photos, int runs)
{
    QTemporaryDir work(folder + "/bench_cards-small-XXXXXX");
    const QByteArray header = cameraJpegHeader();
    const QStringList cards = makeSmallPhotoCards(work, photos, header);
    if (cards.isEmpty())
        return;
    const bool dropped = dropCaches();
    std::printf("small files: 3 cards x %d photos of 40 KB (a %d-byte JPEG header each) in %s; caches %s\n", photos,
                int(header.size()), qPrintable(work.path()), dropped ? "dropped before every run" : "NOT dropped");
    std::vector<double> copied, copiedCpu, copiedMachine, hashed, job, jobCpu, jobMachine;
    for (int run = 1; run <= runs; ++run) {
        const QString cpTarget = work.filePath("cp");
        dropCaches();
        const BaselineTimes baseline = runBaselines(cards, cpTarget);
        copied.push_back(baseline.copied);
        copiedCpu.push_back(baseline.copiedCpu);
        copiedMachine.push_back(baseline.copiedMachine);
        hashed.push_back(baseline.hashed);
        QDir(cpTarget).removeRecursively();

        const QString jobTarget = work.filePath("job");
        dropCaches();
        int summaries = 0;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double machineBefore = machineBusySeconds();
        job.push_back(runJob(cards, jobTarget, &summaries));
        jobMachine.push_back(machineBusySeconds() - machineBefore);
        jobCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
        QDir(jobTarget).removeRecursively();
        std::printf("run %d: cp -r x3 + sync %.2f s (CPU %.2f s, machine %.2f s), + xxhsum from the device %.2f s, "
                    "verified copy job %.2f s (CPU %.2f s, machine %.2f s, %d summaries)\n",
                    run, copied.back(), copiedCpu.back(), copiedMachine.back(), hashed.back(), job.back(),
                    jobCpu.back(), jobMachine.back(), summaries);
    }
    const double toNaive = median(job) / median(hashed);
    const double toCopy = median(job) / median(copied);
    const double toCpu = median(jobCpu) / std::max(median(copiedCpu), 1e-3);
    std::printf("small files median: cp -r x3 + sync %.2f s (CPU %.2f s), + xxhsum %.2f s, verified copy job %.2f s "
                "(CPU %.2f s)\n",
                median(copied), median(copiedCpu), median(hashed), median(job), median(jobCpu));
    std::printf("small files: ratio job/naive verified pipeline %.3f (goal <= 1.0): %s\n", toNaive,
                toNaive <= 1.0 ? "met" : "NOT met");
    std::printf("small files: ratio job/(cp -r + sync) %.3f (goal <= 2.0): %s\n", toCopy,
                toCopy <= 2.0 ? "met" : "NOT met");
    std::printf("small files: CPU job/cp %.2f (goal <= 2.0): %s\n", toCpu, toCpu <= 2.0 ? "met" : "NOT met");
    // Informative: on a machine doing nothing else, what each run cost the machine, its writeback included.
    std::printf("small files: the machine's busy CPU during the run (kernel writeback included): cp -r + sync %.2f s, "
                "job %.2f s, ratio %.2f (informative; other processes count too)\n",
                median(copiedMachine), median(jobMachine), median(jobMachine) / std::max(median(copiedMachine), 1e-3));
}

// The same three cards run again into the destination that holds all their copies, as their history in the ledger
// grows: a first copy, then a run that finds every file already copied (each checked against the ledger and its copy
// looked at), then twice a copy into another folder (removed after it) and the run into the full destination again.
// The processor time (user and system) of the last run against the first of its kind in the same run: goal at most
// 1.10, the cost of a card file passed over not growing with the copies made of it elsewhere.
void measureRunsAgain(const QString& folder, int photos)
{
    QTemporaryDir work(folder + "/bench_cards-again-XXXXXX");
    const QStringList cards = makeSmallPhotoCards(work, photos, cameraJpegHeader());
    if (cards.isEmpty())
        return;
    syncAll();
    const QString target = work.filePath("job");
    const auto run = [&](const QString& into, const QString& what) {
        int summaries = 0;
        struct rusage before {
        }, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const double seconds = runJob(cards, into, &summaries);
        ::getrusage(RUSAGE_SELF, &after);
        const auto elapsed = [](const struct timeval& from, const struct timeval& to) {
            return double(to.tv_sec - from.tv_sec) + double(to.tv_usec - from.tv_usec) / 1e6;
        };
        const double user = elapsed(before.ru_utime, after.ru_utime), system = elapsed(before.ru_stime, after.ru_stime);
        std::printf("runs again: %s %.2f s (CPU %.2f s: user %.2f s, system %.2f s; %d summaries)\n", qPrintable(what),
                    seconds, user + system, user, system, summaries);
        return user + system;
    };
    std::printf("runs again: 3 cards x %d photos of 40 KB in %s\n", photos, qPrintable(work.path()));
    run(target, "copy into a new destination");
    const double first = run(target, "run again into it (every file already copied)");
    double last = first;
    for (int other = 1; other <= 2; ++other) {
        const QString elsewhere = work.filePath(QString("other%1").arg(other));
        run(elsewhere, "copy into another folder");
        QDir(elsewhere).removeRecursively();
        last = run(target, QString("run again into the full destination after %1 more copies").arg(other));
    }
    const double ratio = last / std::max(first, 1e-3);
    std::printf("runs again: CPU of the last run into the full destination/the first %.3f (goal <= 1.10): %s\n", ratio,
                ratio <= 1.10 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);

    const PlainCardOptions options = plainCardOptions(app.arguments(), {1024, 3});
    const qint64 cardMib = options.cardMib;
    const int runs = options.runs;
    // The job logs every file as it does in the window and on the command line (into the log of the temporary home),
    // so that its figures include the log; nothing is echoed.
    setLogEcho(false);
    qInstallMessageHandler(AppMessageHandler);
    const int at = int(app.arguments().indexOf("--photos"));
    const int photos = at > 0 && at + 1 < app.arguments().size() ? app.arguments().at(at + 1).toInt() : 4000;

    if (photos > 0) {
        measureSmallFiles(options.folder, photos, runs);
        measureRunsAgain(options.folder, photos);
    }
    if (cardMib <= 0)
        return 0;
    QTemporaryDir work(options.folder + "/bench_cards-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", qPrintable(options.folder));
        return 1;
    }
    const QStringList cards = makeThreeCards(work.path(), cardMib);
    if (cards.isEmpty())
        return 1;

    std::vector<double> copied, hashed, job, followed;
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

        Follower follower;
        followed.push_back(runJob(cards, jobTarget, &summaries, &follower));
        QDir(jobTarget).removeRecursively();
        syncAll();
        std::printf("run %d: the same job followed as the window does %.2f s (%d summaries, %d reports, title at "
                    "%d%%), ratio to cp -r + sync %.3f\n",
                    run, followed.back(), summaries, follower.reports, follower.percent,
                    followed.back() / copied.back());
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

    // The bars, their texts and the mount watcher: the job's ratio with its reports followed as they come and the
    // mount table watched, against the same job whose reports wait for its end; and what the reporting costs.
    const double toCopyFollowed = median(followed) / median(copied);
    std::printf("ratio job/(cp -r + sync) with the reports followed and the mounts watched %.3f, without %.3f "
                "(difference %+.1f %%)\n",
                toCopyFollowed, toCopy, 100.0 * (toCopyFollowed / toCopy - 1.0));
    const double nanoseconds = meterNanoseconds();
    const double blocks = 3.0 * 2.0 * double(cardMib) / 4.0; // 4 MiB blocks, each written and read back
    std::printf("a bar step (CardMeter::advance) %.0f ns; the job's %.0f blocks %.3f ms of its %.2f s (%.5f %%)\n",
                nanoseconds, blocks, nanoseconds * blocks / 1e6, median(job),
                100.0 * nanoseconds * blocks / 1e9 / median(job));
    const double check = spaceCheckMilliseconds(work.path(), 3000);
    std::printf("space check of 3 cards x 3000 files %.1f ms (goal: well under a second): %s\n", check,
                check < 500 ? "met" : "NOT met");
    const double reaction = watcherMilliseconds(work.path());
    if (reaction < 0)
        std::printf("mount watcher: not measured (mounting needs root)\n");
    else
        std::printf("mount watcher: a tmpfs mounted, told after %.1f ms (goal: under a second): %s\n", reaction,
                    reaction < 1000 ? "met" : "NOT met");
    return 0;
}
