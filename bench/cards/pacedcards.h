#pragma once

// Three cards that read at a card's pace: folders of fresh bytes served read-only by the test file system
// (tools/testfs/faultfs.py with paced-read), which hands out each card's bytes at the rate asked by one clock per
// card, as a card reader shares its bandwidth among the files read from it. Mounting needs root.

#include "cardbench.h"
#include "mountguard.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace cardbench {

// The options of the paced card benchmarks: --card-mib N, --rate MBPS, --runs R and --dir FOLDER; any other
// "--name value" pair goes to other.
struct PacedOptions {
    qint64 cardMib = 400;
    double rate = 61;
    int runs = 3;
    QString folder = QDir::tempPath();

    // False, having said why, when a size or rate is not above 0.
    bool read(const QStringList& args, const std::function<void(const QString&, const QString&)>& other = {})
    {
        for (int i = 1; i + 1 < args.size(); i += 2) {
            if (args[i] == "--card-mib")
                cardMib = args[i + 1].toLongLong();
            else if (args[i] == "--rate")
                rate = args[i + 1].toDouble();
            else if (args[i] == "--runs")
                runs = std::max(1, args[i + 1].toInt());
            else if (args[i] == "--dir")
                folder = args[i + 1];
            else if (other)
                other(args[i], args[i + 1]);
        }
        if (cardMib > 0 && rate > 0)
            return true;
        std::fprintf(stderr, "--card-mib and --rate must be above 0\n");
        return false;
    }
};

struct PacedCards {
    std::unique_ptr<mounttest::MountGuard> mounts[3];
    QStringList cards;              // the mount points
    std::vector<QStringList> files; // per card, its files
    QString error;                  // why the cards are not there

    // Three cards of cardMib each, their bytes below work; false, having said why nothing is measured, when not root
    // or when a card could not be built or mounted.
    bool mount(const QTemporaryDir& work, qint64 cardMib, double rate,
               const std::function<bool(const QString&, qint64)>& makeOne = makeCard)
    {
        if (::geteuid() != 0)
            error = QStringLiteral("mounting the paced file system needs root");
        for (int i = 0; i < 3 && error.isEmpty(); ++i) {
            const QString backing = work.filePath(QString("backing%1").arg(i + 1));
            if (!makeOne(backing, cardMib * mib)) {
                error = QStringLiteral("cannot build ") + backing;
                break;
            }
            mounts[i] = std::make_unique<mounttest::MountGuard>(QString("card%1").arg(i + 1));
            if (!mounts[i]->mountFaultFs({"paced-read"}, {"--read-rate", QString::number(rate), "--read-only"},
                                         backing)) {
                error = mounts[i]->lastError();
                break;
            }
            cards << mounts[i]->mountPoint();
            files.push_back(filesBelow(cards.last()));
        }
        if (!error.isEmpty()) {
            std::printf("paced cards: not measured (%s)\n", qPrintable(error));
            return false;
        }
        syncAll();
        return true;
    }
};

} // namespace cardbench
