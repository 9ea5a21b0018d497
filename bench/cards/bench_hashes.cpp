// What the XXH3 128-bit hash beside XXH64 costs the verified copy job: the job of three cards through AppController
// with both hashes (what every job does: both computed as the card is read, the read back checked with XXH128)
// against the same job with XXH64 alone (FileCopy::setStrongHashes(false): XXH64 as the card is read and read back),
// in interleaved rounds on the same cards and file system.
//
//   bench_hashes [--card-mib N] [--runs R] [--dir FOLDER]
//
// Prints every timing, the medians and the ratio both / XXH64 alone (goal: at most 1.05), and what each hash costs
// in memory alone (GB/s over one 64 MiB buffer), which shows how much of the job hashing can be at all.

#include "cardbench.h"
#include "filecopy.h"

#include <cstdio>

using namespace cardbench;

namespace {

// GB/s of one hash over a buffer held in memory.
template <typename Hash> double hashSpeed(const QByteArray& buffer)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        Hash hash;
        hash.update(buffer.constData(), std::size_t(buffer.size()));
        volatile auto digest = hash.digest();
        (void)digest;
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return double(buffer.size()) / 1e9 / median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);

    const PlainCardOptions options = plainCardOptions(app.arguments(), {512, 5});
    const qint64 cardMib = options.cardMib;
    const int runs = options.runs;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir work(options.folder + "/bench_hashes-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", qPrintable(options.folder));
        return 1;
    }
    const QStringList cards = makeThreeCards(work.path(), cardMib);
    if (cards.isEmpty())
        return 1;

    std::vector<double> alone, both;
    const QString target = work.filePath("job");
    for (int run = 1; run <= runs; ++run) {
        // The order alternates, so that neither side always runs on a warmer machine.
        for (int side = 0; side < 2; ++side) {
            const bool strong = (run + side) % 2 == 0;
            FileCopy::setStrongHashes(strong);
            int summaries = 0;
            (strong ? both : alone).push_back(runJob(cards, target, &summaries));
            QDir(target).removeRecursively();
            syncAll();
            if (summaries != 3) {
                std::fprintf(stderr, "run %d: the job did not copy every card (%d summaries)\n", run, summaries);
                return 1;
            }
        }
        std::printf("run %d: XXH64 alone %.2f s, XXH64 and XXH128 %.2f s, ratio %.3f\n", run, alone.back(), both.back(),
                    both.back() / alone.back());
    }
    FileCopy::setStrongHashes(true);

    const QByteArray buffer(int(64 * mib), 'h');
    std::printf("in memory: XXH64 %.1f GB/s, XXH128 %.1f GB/s\n", hashSpeed<Xxh64>(buffer), hashSpeed<Xxh128>(buffer));
    const double ratio = median(both) / median(alone);
    std::printf("median: XXH64 alone %.2f s, XXH64 and XXH128 %.2f s (%.0f MiB/s)\n", median(alone), median(both),
                3.0 * double(cardMib) / median(both));
    std::printf("ratio both hashes / XXH64 alone %.3f (goal <= 1.05): %s\n", ratio, ratio <= 1.05 ? "met" : "NOT met");
    return 0;
}
