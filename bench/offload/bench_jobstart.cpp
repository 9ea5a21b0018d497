// What a copy job's start costs for the record of a killed job (offload's UnfinishedCopies): its hold on the
// destination and the look for the ledger's copies there that no manifest lists, in a destination with a long
// history whose every copy is listed, so that nothing is recorded. The baseline, measured in the same run: the
// manifest generation that the job writes at its end anyway, of one generation's files.
//
//   bench_jobstart [--generations G] [--files F] [--others N] [--runs R] [--dir FOLDER]
//
// G generations of F copies each in the destination (20 x 1000 by default) and N more ledger copies in other
// destinations (100000). Prints both timings and their ratio.

#include "../common/medianms.h"
#include "ledger.h"
#include "manifest.h"
#include "unfinishedjob.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

QVector<LedgerCopy> ledgerCopies(const QString& folder, int first, int count, const QDateTime& at)
{
    QVector<LedgerCopy> copies;
    copies.reserve(count);
    for (int i = first; i < first + count; ++i) {
        const QString relative = QStringLiteral("DCIM/%1MEDIA/CLIP%2_reef_cam%3.MOV")
                                     .arg(100 + i / 9999)
                                     .arg(i % 9999, 4, 10, QLatin1Char('0'))
                                     .arg(1 + i % 3);
        copies.append({QStringLiteral("uuid:card"), relative, 1000, 1, quint64(i) * 2654435761U,
                       folder + QLatin1Char('/') + relative, at});
    }
    return copies;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int generations = option(args, "--generations", 20);
    const int files = option(args, "--files", 1000);
    const int others = option(args, "--others", 100000);
    const int runs = option(args, "--runs", 5);
    const int dirAt = args.indexOf("--dir");
    QTemporaryDir work(dirAt >= 0 && dirAt + 1 < args.size() ? args.at(dirAt + 1) + "/bench-jobstart-XXXXXX"
                                                             : QDir::tempPath() + "/bench-jobstart-XXXXXX");
    const QString ledgerPath = work.filePath("support/offloads.sqlite");
    const QString dest = work.filePath("reef");
    const QDateTime at = QDateTime::currentDateTime().addDays(-1);

    OffloadLedger ledger(ledgerPath);
    if (!ledger.open() || !ledger.record(ledgerCopies(work.filePath("elsewhere"), 0, others, at))) {
        std::fprintf(stderr, "cannot fill the ledger: %s\n", qPrintable(ledger.errorText()));
        return 1;
    }
    for (int generation = 0; generation < generations; ++generation) {
        const QVector<LedgerCopy> copies = ledgerCopies(dest, generation * files, files, at);
        QVector<ManifestEntry> entries;
        for (const LedgerCopy& copy : copies)
            entries.append({QDir(dest).relativeFilePath(copy.copyPath), copy.size, at, copy.xxh64, at});
        if (!ledger.record(copies) || !writeManifestGeneration(dest, entries, at, "bench").error.isEmpty()) {
            std::fprintf(stderr, "cannot write generation %d\n", generation + 1);
            return 1;
        }
    }

    int recorded = 0;
    const double start = medianMs(runs, [&] {
        UnfinishedCopies unfinished(dest, ledgerPath);
        recorded += unfinished.record("bench");
    });
    QVector<ManifestEntry> entries;
    for (const LedgerCopy& copy : ledgerCopies(dest, 0, files, at))
        entries.append({QDir(dest).relativeFilePath(copy.copyPath), copy.size, at, copy.xxh64, at});
    const double manifest = medianMs(runs, [&] { writeManifestGeneration(dest, entries, at, "bench"); });
    if (recorded != 0) {
        std::fprintf(stderr, "recorded %d copies where none were unlisted\n", recorded);
        return 1;
    }
    std::printf("history: %d generations of %d copies; ledger: %d more copies elsewhere; median of %d runs\n",
                generations, files, others, runs);
    std::printf("job start (hold, ledger look-up, manifests read): %.1f ms\n", start);
    std::printf("baseline, one generation of %d copies written:    %.1f ms\n", files, manifest);
    std::printf("ratio start / generation: %.2f\n", start / manifest);
    return 0;
}
