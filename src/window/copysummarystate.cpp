/*
 * Turns the result of a copy job into the texts of its summary: a heading with the totals, a line
 * per card and a list of problems. show builds them all from one stored summary and then signals
 * once, so a listener does not see half of the old result. clear empties the same fields, and
 * shown tells whether there is a result at all.
 */
#include "copysummarystate.h"

#include "bytesize.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace {

QString counted(int count, const char* one, const char* many)
{
    // Only exactly 1 takes the singular, so zero reads "0 videos".
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString cardLine(const CardCopySummary& card)
{
    const QString prefix = QStringLiteral("Card %1: ").arg(card.card);
    if (!card.ran)
        return prefix + QStringLiteral("nothing copied.");
    QString line = prefix + counted(card.copiedVideos, "video", "videos") + QStringLiteral(" and ") +
                   counted(card.copiedPhotos, "photo", "photos") + QStringLiteral(", ") +
                   byteSizeText(card.copiedBytes);
    // The optional parts appear only above zero. A card may read "Card 2: 3 videos and 1 photo, ",
    // its size, then " (2 already copied); 1 not copied."
    if (card.alreadyCopied > 0)
        line += QStringLiteral(" (%1 already copied)").arg(card.alreadyCopied);
    if (card.notCopied() > 0)
        line += QStringLiteral("; %1 not copied").arg(card.notCopied());
    return line + QLatin1Char('.');
}

void addProblems(const CardCopySummary& card, QStringList* lines)
{
    const QString prefix = QStringLiteral("Card %1: ").arg(card.card);
    // Caps how many failed files are named for each card; the rest become one line with their
    // number. If the limit were 3, five failures would give three names and "2 more".
    const int named = std::min(int(card.failedFiles.size()), CopySummaryState::namedFailures);
    for (int i = 0; i < named; ++i)
        *lines << prefix + QStringLiteral("Not copied: ") + card.failedFiles.at(i);
    if (card.failedFiles.size() > named)
        *lines << prefix +
                      QStringLiteral("%1 more not copied; the log names them.").arg(card.failedFiles.size() - named);
    if (card.otherFiles > 0)
        *lines << prefix + QStringLiteral("%1 not copied (not a video or photo).")
                               .arg(counted(card.otherFiles, "other file", "other files"));
    for (const QString& warning : card.warnings)
        *lines << prefix + warning;
}

} // namespace

CopySummaryState::CopySummaryState(QObject* parent) : QObject(parent)
{
}

void CopySummaryState::show(const CopyJobSummary& jobSummary)
{
    const bool anyRan =
        std::any_of(jobSummary.cards.cbegin(), jobSummary.cards.cend(), [](const CardCopySummary& c) { return c.ran; });
    // A job in which no card ran takes the previous summary away instead of showing zeros.
    if (!anyRan) {
        clear();
        return;
    }
    // Kept as a copy because openFolder needs the target folder later.
    summary = jobSummary;
    int files = 0;
    qint64 bytes = 0;
    // One result can follow another without clear, so the old lines must go first.
    cards.clear();
    problems.clear();
    for (const CardCopySummary& card : qAsConst(summary.cards)) {
        files += card.copiedFiles();
        bytes += card.copiedBytes;
        cards << cardLine(card);
        addProblems(card, &problems);
    }
    headingText = QStringLiteral("%1: %2, %3.")
                      .arg(summary.cancelled ? QStringLiteral("Copy cancelled") : QStringLiteral("Copy finished"),
                           counted(files, "file", "files"), byteSizeText(bytes));
    shown = true;
    emit changed();
}

void CopySummaryState::show(const QVariant& jobSummary)
{
    // A value of another type is ignored, and the summary on show stays.
    if (jobSummary.canConvert<CopyJobSummary>())
        show(jobSummary.value<CopyJobSummary>());
}

void CopySummaryState::clear()
{
    // Nothing is shown, so there is no change to signal.
    if (!shown)
        return;
    summary = CopyJobSummary();
    shown = false;
    headingText.clear();
    cards.clear();
    problems.clear();
    emit changed();
}

bool CopySummaryState::openFolder() const
{
    // False when there is no summary, when it names no folder, or when the desktop could not open
    // it; the first two are checked before anything is opened.
    return shown && !summary.targetDir.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(summary.targetDir));
}
