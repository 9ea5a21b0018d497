/*
 * Runs the stitching of all waiting photo takes below a folder as one job and reports on it. The
 * preconditions come first, then the search, then the takes one by one; a take that fails does not
 * keep the next from being tried, but a stop ends the loop. Whichever way the job ends, its last
 * report goes through finishStitchJob, so the log and the progress callback get the same final
 * text.
 */
#include "stitchjob.h"

#include <QDebug>
#include <QDir>

void finishStitchJob(const StitchProgress& progress, const QString& text, Outcome outcome)
{
    if (outcome == Outcome::Failed || outcome == Outcome::Refused)
        qWarning().noquote() << text;
    else
        qInfo().noquote() << text;
    progress(0, 1, 1, text, outcome);
}

// With 3 of 4 takes stitched the job is Partial, and a stopped job is Partial whatever its counts.
Outcome stitchSummaryOutcome(int stitched, int takes, bool stopped)
{
    return stitched == takes && !stopped ? Outcome::Done : Outcome::Partial;
}

// Each check that fails sends the job's last report itself, so a caller that gets false must only
// return.
bool readyToStitch(const QString& folder, const QString& what, const StitchProgress& progress)
{
    if (folder.isEmpty()) {
        finishStitchJob(progress, QStringLiteral("Please choose destination"), Outcome::Refused);
        return false;
    }
    if (!QDir(folder).exists()) {
        finishStitchJob(progress, QStringLiteral("Error: The folder %1 does not exist.").arg(folder), Outcome::Failed);
        return false;
    }
    const QStringList missing = missingStitchingTools();
    if (!missing.isEmpty()) {
        // The log names the tools that are missing; the final text gives the command that installs
        // them.
        qWarning().noquote() << QStringLiteral("Not installed: %1.").arg(missing.join(QStringLiteral(", ")));
        finishStitchJob(progress,
                        QStringLiteral("Stitching %1 needs Hugin's command-line tools: sudo apt install hugin-tools "
                                       "enblend")
                            .arg(what),
                        Outcome::Refused);
        return false;
    }
    return true;
}

StitchSummary stitchPhotoTakes(const QString& folder, const StitchProgress& progress, const StopRequested& stop)
{
    StitchSummary summary;
    if (!readyToStitch(folder, QStringLiteral("photos"), progress))
        return summary;

    const QVector<PhotoTake> takes = findUnstitchedTakes(folder);
    summary.takes = takes.size();
    if (takes.isEmpty()) {
        finishStitchJob(progress, QStringLiteral("No photo takes to stitch in %1.").arg(folder), Outcome::Done);
        return summary;
    }
    qInfo().noquote() << QStringLiteral("Photo takes to stitch below %1: %2.").arg(folder).arg(takes.size());
    for (int k = 0; k < takes.size(); ++k) {
        const PhotoTake& take = takes.at(k);
        // The value is the number of takes already dealt with: the first of three is reported as 0
        // of 3.
        progress(0, takes.size(), k,
                 QStringLiteral("Stitching %1 of %2: %3").arg(k + 1).arg(takes.size()).arg(take.name),
                 Outcome::Running);
        QString reason;
        if (stitchTake(take, stop, &reason)) {
            ++summary.stitched;
            continue;
        }
        // An empty reason is how stitchTake tells a stop from a failure.
        if (reason.isEmpty()) {
            summary.stopped = true;
            break;
        }
        qWarning().noquote() << QStringLiteral("Could not stitch %1: %2.").arg(take.name, reason);
        // A failed take still counts as dealt with, so progress moves on to k + 1.
        progress(0, takes.size(), k + 1, QStringLiteral("Error: Could not stitch %1.").arg(take.name), Outcome::Failed);
    }
    const QString stitched = QStringLiteral("Stitched %1/%2 photo takes.").arg(summary.stitched).arg(summary.takes);
    finishStitchJob(progress, summary.stopped ? QStringLiteral("Cancelled. ") + stitched : stitched,
                    stitchSummaryOutcome(summary.stitched, summary.takes, summary.stopped));
    return summary;
}
