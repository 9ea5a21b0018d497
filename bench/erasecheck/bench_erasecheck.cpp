// The erase check of three cards that read at a card's pace, against the cards' own limit measured in the same run.
// The cards are the paced cards of bench_pacedcards (tools/testfs/faultfs.py with paced-read, --rate MB/s by one
// clock per card); one verified copy job puts their copies into a folder of --dir and their rows into the ledger.
//
//   bench_erasecheck [--card-mib N] [--rate MBPS] [--runs R] [--dir FOLDER]
//
// Each run times (a) the three cards read to nowhere in parallel, the physical limit, and (c) the erase check of the
// three cards through AppController, which reads every card file and every copy again from their devices (the
// copies' reading overlaps the cards'). Prints the ratio (c)/(a) (goal: at most 1.10). Mounting needs root: without
// it nothing is measured, with a line that says so.

#include "pacedcards.h"

#include <cstdio>
#include <unistd.h>

using namespace cardbench;

namespace {

struct CheckRun {
    double seconds = 0;
    int verifiedCards = 0; // cards whose files all have verified copies
};

// The erase check of the cards until its end, as the window starts it.
CheckRun runCheck(const QStringList& cards)
{
    AppController controller;
    CheckRun run;
    QEventLoop loop;
    QObject::connect(&controller, &AppController::eraseCheckFinished, &loop, [&](const QVariant& result) {
        for (const QVariant& card : result.toMap().value("cards").toList())
            run.verifiedCards += card.toMap().value("verified").toBool() ? 1 : 0;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    controller.checkCardCopies(cards[0], cards[1], cards[2]);
    loop.exec();
    run.seconds = timer.nsecsElapsed() / 1e9;
    QThreadPool::globalInstance()->waitForDone(-1);
    QCoreApplication::sendPostedEvents();
    return run;
}

void measure(const QString& folder, qint64 cardMib, double rate, int runs)
{
    QTemporaryDir work(folder + "/bench_erasecheck-XXXXXX");
    PacedCards paced;
    if (!paced.mount(work, cardMib, rate))
        return;
    int summaries = 0;
    const double copySeconds = runJob(paced.cards, work.filePath("copies"), &summaries);
    std::printf("paced cards: 3 x %lld MiB at %.0f MB/s each, copied to %s in %.2f s (%d summaries)\n", cardMib, rate,
                qPrintable(work.filePath("copies")), copySeconds, summaries);

    std::vector<double> limit, check;
    bool allVerified = true;
    for (int run = 1; run <= runs; ++run) {
        const ParallelRead read = readInParallel(paced.files);
        limit.push_back(read.seconds);
        const CheckRun checked = runCheck(paced.cards);
        check.push_back(checked.seconds);
        allVerified = allVerified && checked.verifiedCards == 3;
        std::printf("run %d: (a) read to nowhere %.2f s (cards at %.1f, %.1f and %.1f MB/s), (c) erase check %.2f s "
                    "(%d of 3 cards verified), (c)/(a) %.3f\n",
                    run, read.seconds, megabytesPerSecond(read.bytes[0], read.seconds),
                    megabytesPerSecond(read.bytes[1], read.seconds), megabytesPerSecond(read.bytes[2], read.seconds),
                    checked.seconds, checked.verifiedCards, checked.seconds / read.seconds);
    }
    const double ratio = median(check) / median(limit);
    std::printf("median: (a) %.2f s, (c) %.2f s\n", median(limit), median(check));
    std::printf("ratio (c)/(a) erase check/reading the cards %.3f (goal <= 1.10)%s: %s\n", ratio,
                allVerified ? "" : ", a card not verified", ratio <= 1.10 && allVerified ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QStringList args = app.arguments();
    PacedOptions options;
    if (!options.read(args))
        return 2;
    measure(options.folder, options.cardMib, options.rate, options.runs);
    return 0;
}
