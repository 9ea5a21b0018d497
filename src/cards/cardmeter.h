#pragma once

#include "cardprogress.h"
#include "copyjobstate.h"
#include "filecopy.h"

#include <QRecursiveMutex>
#include <QString>

#include <memory>

// One card's reports during a copy job. The bar runs on bytes, on a fixed scale of progressScale: a card of any size
// fits an int, and the value stays below the scale until the summary, which is (0, 1, 1). The texts that move
// with it ("Copying <path> — 1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left") go out at most once per
// minReportMs; errors, warnings and the summary at once. The card's threads share it: its reports go out one at a
// time, each with the figures as they stand, so that the bar never goes back.
class CardMeter {
public:
    static constexpr int progressScale = 1000000;
    static constexpr qint64 minReportMs = 100;

    // jobProgress (optional) is told the whole job's percent whenever a report finds it changed.
    CardMeter(int cardIndex, CardProgress progress, std::shared_ptr<CopyJobState> job, qint64 totalBytes,
              std::function<void(int percent)> jobProgress = {});

    // The card starts on a file.
    void beginFile(const QString& path);
    // Bytes written or read back; false once the job is cancelled.
    bool advance(qint64 bytes);
    // Everything up to a point of the card's list is done (copied and checked, or failed): bytes of its files.
    void settle(qint64 bytesDone);
    // A file's result or another message: what is not Done goes out at once, successes are thinned.
    void report(const QString& text, Outcome outcome);
    // The card's last report.
    void finish(const QString& summary, const CardCopyCounts& counts, Outcome outcome);

    CardMessage messages();
    BlockProgress blocks();
    bool isCancelled() const { return job->isCancelled(); }

    // Where the bar stands for done of total bytes.
    static int scaled(qint64 done, qint64 total);
    // "— 1.2 GB of 38.2 GB", then once known ", 85.3 MB/s, 7 min left".
    static QString figuresText(const CardFigures& figures);
    // The same without the dash: "1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left".
    static QString figures(const CardFigures& figures);
    static QString durationText(qint64 seconds);

private:
    void send(const QString& text, Outcome outcome, bool now);
    void tellJobProgress();

    const int cardIndex;
    const CardProgress progress;
    const std::shared_ptr<CopyJobState> job;
    const std::function<void(int)> jobProgress;
    // A report may start another (a slot connected directly that reports), hence recursive.
    QRecursiveMutex mutex;
    QString copying; // the text of the file in flight
    qint64 lastReportAt = -1;
};
