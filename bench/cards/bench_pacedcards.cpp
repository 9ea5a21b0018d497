// The verified copy job of three cards that read at a card's pace, against the cards' own limit measured in the
// same run. Each card is a folder served read-only by the test file system (tools/testfs/faultfs.py with
// paced-read), which hands out its bytes at --rate MB/s by one clock per card, as a card reader shares its
// bandwidth among the files read from it; the copies go to a folder of --dir.
//
//   bench_pacedcards [--card-mib N] [--rate MBPS] [--runs R] [--dir FOLDER] [--backup-dir FOLDER]
//                    [--memory-card-mib N]
//
// Two layouts of the cards: four large clips listed first, then photos; and 40 photos of 256 KiB listed before one
// large clip of the rest, whose check nothing on its card can overlap.
//
// Each run times (a) the three cards read to nowhere in parallel, the fastest any offload can be; (b) three
// parallel `cp -r` followed by `sync`; (c) the copy job with its verification, followed by `sync`. Prints the
// ratios (c)/(a) (goal: at most 1.10) and (c)/(b) (goal: below 1); and (d) the same job with a backup folder (below
// --backup-dir, by default beside the copies), each card file read once and written to both: (d)/(c) (goal: at most
// 1.10), (c) and (d) taken in turns, first one then the other. Before the runs, three readers on one card show
// that the pacer gives the rate asked. Mounting needs root: without it the paced runs are skipped with a line that
// says so. Then, on three plain folders of --memory-card-mib each (2048 by default, 0 leaves it out), the peak
// resident size of a copy job in a process of its own (goal: under 200 MB).

#include "pacedcards.h"

#include <cstdio>
#include <unistd.h>

using namespace cardbench;

namespace {

// The child's part: one job on the three cards into the destination, then its peak resident size in KiB.
int jobChild(const QStringList& args)
{
    int summaries = 0;
    runJob(args.mid(0, 3), args.at(3), &summaries);
    QFile status("/proc/self/status");
    qint64 peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    std::printf("%d %lld\n", summaries, peak);
    return 0;
}

// A job on three plain cards of cardMib each, in a process of its own so that nothing else counts.
void measureMemory(const QString& folder, qint64 cardMib)
{
    QTemporaryDir work(folder + "/bench_pacedcards-memory-XXXXXX");
    QStringList cards;
    for (int i = 1; i <= 3; ++i) {
        cards << work.filePath(QString("card%1").arg(i));
        if (!makeCard(cards.last(), cardMib * mib)) {
            std::printf("memory: cannot build %s\n", qPrintable(cards.last()));
            return;
        }
    }
    syncAll();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--job-child"} << cards << work.filePath("job"));
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    const int summaries = fields.value(0).toInt();
    const double peakMb = fields.value(1).toLongLong() * 1024 / 1e6;
    std::printf("memory: the job on 3 cards of %lld MiB (%d summaries) peaked at %.1f MB resident (goal: under "
                "200 MB): %s\n",
                cardMib, summaries, peakMb, summaries == 3 && peakMb > 0 && peakMb < 200 ? "met" : "NOT met");
}

void measurePaced(const QString& folder, const QString& backupFolder, qint64 cardMib, double rate, int runs,
                  bool clipLast)
{
    QTemporaryDir work(folder + "/bench_pacedcards-XXXXXX");
    QTemporaryDir backupWork((backupFolder.isEmpty() ? folder : backupFolder) + "/bench_pacedcards-backup-XXXXXX");
    PacedCards paced;
    if (!paced.mount(work, cardMib, rate, clipLast ? makeClipAfterPhotosCard : makeCard))
        return;
    const QStringList& cards = paced.cards;
    const std::vector<QStringList>& cardFiles = paced.files;
    const QString target = work.filePath("copies");
    const QString backup = backupWork.filePath("backup");
    std::printf("paced cards: 3 x %lld MiB at %.0f MB/s each, %s, copies to %s, backup to %s\n", cardMib, rate,
                clipLast ? "a large clip listed after 40 photos" : "four large clips, then photos", qPrintable(target),
                qPrintable(backup));

    // Three readers of one card share its pace: together they get the card's rate, not three times it.
    const QStringList& first = cardFiles[0];
    const ParallelRead shared = readInParallel({first.mid(0, 1), first.mid(1, 1), first.mid(2, 1)});
    const qint64 sharedBytes = shared.bytes[0] + shared.bytes[1] + shared.bytes[2];
    std::printf("pacer: three readers of one card together %.1f MB/s (asked %.0f)\n",
                megabytesPerSecond(sharedBytes, shared.seconds), rate);

    std::vector<double> limit, copied, job, backedUp;
    bool bothEverywhere = true; // every card of every backed-up run ended "... to both folders."
    for (int run = 1; run <= runs; ++run) {
        const ParallelRead read = readInParallel(cardFiles);
        limit.push_back(read.seconds);

        copied.push_back(copyWithCp(cards, target));
        QDir(target).removeRecursively();
        syncAll();

        int summaries = 0, backedUpSummaries = 0;
        const auto timeJob = [&](bool withBackup) {
            int* counted = withBackup ? &backedUpSummaries : &summaries;
            (withBackup ? backedUp : job).push_back(runJob(cards, target, counted, nullptr, withBackup ? backup : ""));
            QDir(target).removeRecursively();
            QDir(backup).removeRecursively();
            syncAll();
        };
        timeJob(run % 2 == 0);
        timeJob(run % 2 != 0);
        bothEverywhere = bothEverywhere && backedUpSummaries == 3;
        std::printf("run %d: (a) read to nowhere %.2f s (cards at %.1f, %.1f and %.1f MB/s), (b) cp -r x3 + sync "
                    "%.2f s, (c) verified copy job %.2f s (%d summaries), (d) with a backup folder %.2f s (%d "
                    "summaries), (c)/(a) %.3f, (c)/(b) %.3f, (d)/(c) %.3f\n",
                    run, limit.back(), megabytesPerSecond(read.bytes[0], read.seconds),
                    megabytesPerSecond(read.bytes[1], read.seconds), megabytesPerSecond(read.bytes[2], read.seconds),
                    copied.back(), job.back(), summaries, backedUp.back(), backedUpSummaries, job.back() / limit.back(),
                    job.back() / copied.back(), backedUp.back() / job.back());
    }
    const double toLimit = median(job) / median(limit);
    const double toCopy = median(job) / median(copied);
    const double toOneCopy = median(backedUp) / median(job);
    std::printf("median: (a) %.2f s, (b) %.2f s, (c) %.2f s, (d) %.2f s\n", median(limit), median(copied), median(job),
                median(backedUp));
    std::printf("ratio (c)/(a) job/reading the cards %.3f (goal <= 1.10): %s\n", toLimit,
                toLimit <= 1.10 ? "met" : "NOT met");
    std::printf("ratio (c)/(b) job/(cp -r + sync) %.3f (goal < 1): %s\n", toCopy, toCopy < 1.0 ? "met" : "NOT met");
    std::printf("ratio (d)/(c) job with a backup folder/job without %.3f (goal <= 1.10): %s\n", toOneCopy,
                bothEverywhere && toOneCopy <= 1.10 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == "--job-child")
        return jobChild(args.mid(2));

    PacedOptions options;
    qint64 memoryCardMib = 2048;
    QString backupFolder; // empty: beside the copies
    if (!options.read(args, [&](const QString& name, const QString& value) {
            if (name == "--memory-card-mib")
                memoryCardMib = value.toLongLong();
            else if (name == "--backup-dir")
                backupFolder = value;
        }))
        return 2;
    measurePaced(options.folder, backupFolder, options.cardMib, options.rate, options.runs, false);
    measurePaced(options.folder, backupFolder, options.cardMib, options.rate, options.runs, true);
    if (memoryCardMib > 0)
        measureMemory(options.folder, memoryCardMib);
    return 0;
}
