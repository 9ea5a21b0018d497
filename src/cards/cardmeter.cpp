/*
 * Turns the byte counts of one card into progress reports. Block counts go first to the shared
 * CopyJobState, which several cards may feed, and send then reads the figures back and passes them
 * on unless a report went out too recently. The mutex covers the time check, the reading of the
 * figures and the callback together; finish bypasses the thinning and closes the card with its
 * summary.
 */
#include "cardmeter.h"

#include "bytesize.h"

#include <algorithm>

CardMeter::CardMeter(int cardIndex, CardProgress progress, std::shared_ptr<CopyJobState> job, qint64 totalBytes,
                     std::function<void(int)> jobProgress)
    : cardIndex(cardIndex), progress(std::move(progress)), job(std::move(job)), jobProgress(std::move(jobProgress))
{
    // The parameter of the same name has been moved from by now, so the member must be named
    // through this.
    this->job->addCard(cardIndex, totalBytes);
}

int CardMeter::scaled(qint64 done, qint64 total)
{
    if (total <= 0 || done <= 0)
        return 0;
    // In floating point: done * scale overflows 64 bits for cards beyond 9 TB.
    const double position = double(done) / double(total) * progressScale;
    // Half done gives 500000; all done gives 999999, not 1000000.
    return int(std::min<double>(progressScale - 1, position));
}

QString CardMeter::durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // Rounded up: 61 s reads "2 min", and 3541 s becomes 60 minutes and so "1 h 0 min".
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString CardMeter::figuresText(const CardFigures& figures)
{
    return QStringLiteral(" — ") + CardMeter::figures(figures);
}

QString CardMeter::figures(const CardFigures& figures)
{
    QString text = QStringLiteral("%1 of %2").arg(byteSizeText(figures.done), byteSizeText(figures.total));
    // A negative figure means not known yet, and its part is left out.
    if (figures.bytesPerSecond >= 0)
        text += QStringLiteral(", %1/s").arg(byteSizeText(figures.bytesPerSecond));
    if (figures.secondsLeft >= 0)
        text += QStringLiteral(", %1 left").arg(durationText(figures.secondsLeft));
    return text;
}

void CardMeter::send(const QString& text, Outcome outcome, bool now)
{
    QMutexLocker locker(&mutex);
    const qint64 at = job->now();
    // The first report passes because lastReportAt starts at -1. Urgent reports restart the
    // interval too, so a plain one right after an error is dropped.
    if (!now && lastReportAt >= 0 && at - lastReportAt < minReportMs)
        return;
    lastReportAt = at;
    const CardFigures figures = job->figures(cardIndex);
    progress(0, progressScale, scaled(figures.done, figures.total),
             text.isEmpty() ? copying + figuresText(figures) : text, outcome);
    tellJobProgress();
}

void CardMeter::tellJobProgress()
{
    int percent = 0;
    if (jobProgress && job->takePercentChange(&percent))
        jobProgress(percent);
}

void CardMeter::beginFile(const QString& path)
{
    QMutexLocker locker(&mutex);
    copying = QStringLiteral("Copying ") + path;
    send(QString(), Outcome::Running, false);
}

bool CardMeter::advance(qint64 bytes)
{
    // Counted before the thinning, so a dropped report loses no bytes: the next one shows them.
    job->advance(cardIndex, bytes);
    send(QString(), Outcome::Running, false);
    return !job->isCancelled();
}

void CardMeter::settle(qint64 bytesDone)
{
    // Sends nothing itself; the bar shows the new position with the next report.
    job->reach(cardIndex, bytesDone);
}

void CardMeter::report(const QString& text, Outcome outcome)
{
    send(text, outcome, outcome != Outcome::Done);
}

void CardMeter::finish(const QString& summary, const CardCopyCounts& counts, Outcome outcome)
{
    // Held over all three steps, so no other thread's report comes between closing the card's
    // count and its summary.
    QMutexLocker locker(&mutex);
    job->finishCard(cardIndex, counts);
    progress(0, 1, 1, summary, outcome);
    tellJobProgress();
}

CardMessage CardMeter::messages()
{
    // Captures this: the meter must outlive whoever holds the function, and the same goes for
    // blocks().
    return [this](const QString& text, Outcome outcome) { report(text, outcome); };
}

BlockProgress CardMeter::blocks()
{
    return [this](qint64 bytes) { return advance(bytes); };
}
