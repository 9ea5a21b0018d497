#pragma once

#include "ledger.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <mutex>

// A copy job's hold on its destination from its start to its end: a shared lock on "copyjobs.lock" beside the
// ledger, which the system lets go of when the process dies. A job that started while no other job held it knows
// that the ledger's copies in its destination that no manifest lists were left by a job that was killed, and
// records them first.
class UnfinishedCopies {
public:
    explicit UnfinishedCopies(const QString& destinationRoot, const QString& ledgerPath = OffloadLedger::defaultPath());
    // One hold for a job that writes to several destinations (its backup folder), each recorded alike.
    explicit UnfinishedCopies(const QStringList& destinationRoots,
                              const QString& ledgerPath = OffloadLedger::defaultPath());
    ~UnfinishedCopies();
    UnfinishedCopies(const UnfinishedCopies&) = delete;
    UnfinishedCopies& operator=(const UnfinishedCopies&) = delete;

    // Once per job, before its cards copy (callers after the first wait for it): writes a manifest generation of the
    // ledger's verified copies in each destination, made before this job started, that no manifest lists, each read
    // again and equal to its ledger hash, and logs "Recorded N copies of an unfinished job in the manifest.". Does
    // nothing when another job held the destination at the start. The number of copies recorded.
    int record(const QString& toolVersion);
    // No other copy job held the lock at this one's start: what a job left half-written is a killed job's.
    bool startedAlone() const { return alone; }

private:
    int recordNow(const QString& root, const QString& toolVersion);

    const QStringList roots;
    const QString ledgerPath;
    const QDateTime started;
    int descriptor = -1;
    bool alone = false;
    std::once_flag once;
    int recorded = 0;
};
