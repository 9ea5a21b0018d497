/*
 * Keeps the state of copying, erase checking and stitching for the window and decides what may
 * start or close; the file work itself is not done here but reported in through the setters.
 * startCopy marks the three cards busy, their busy signals come back to cardsChanged, and the last
 * card's end sends copyEnded. An erase check runs from startCheck to checkFinished on three card
 * jobs of its own. ExitRule watches a list of jobs, refuses a close while one is busy and tells
 * when that refusal is over.
 */
#include "cardjobs.h"

#include "jobchecks.h"

#include <algorithm>

CardsJob::CardsJob(QObject* parent) : WindowJob(parent)
{
    for (std::size_t i = 0; i < cards.size(); ++i) {
        cards.at(i) = new CardJob(this);
        connect(cards.at(i), &WindowJob::busyChanged, this, &CardsJob::cardsChanged);
        connect(cards.at(i), &WindowJob::reportChanged, this, &CardsJob::reportsChanged);
        // A check bar's busyChanged is not connected: isChecking tells that a check runs, and
        // checks leave this job's busy state alone.
        checks.at(i) = new CardJob(this);
        connect(checks.at(i), &WindowJob::reportChanged, this, &CardsJob::checkChanged);
    }
}

QVariantList CardsJob::reports() const
{
    QVariantList list;
    for (const CardJob* card : cards)
        list << card->report();
    return list;
}

QVariantMap CardsJob::checkReports() const
{
    QVariantMap map;
    // Keys are the card numbers as text: a report on index 1 alone gives a map with the single key
    // "2".
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (checks.at(i)->hasReport())
            map.insert(QString::number(i + 1), checks.at(i)->report());
    }
    return map;
}

QString CardsJob::blocker() const
{
    if (busy() || waiting())
        return JobReason::waitFirst();
    // The size test must come first, since begin() + 3 would run past the end of a shorter list.
    const bool allChosen = paths.size() >= 3 && std::none_of(paths.begin(), paths.begin() + 3,
                                                             [](const QString& path) { return path.isEmpty(); });
    if (!allChosen)
        return QStringLiteral("Choose the three cards first.");
    return folder.isEmpty() ? JobReason::destinationFirst() : backupFolderProblem(folder, backup);
}

QString CardsJob::eraseReason() const
{
    if (busy() || isChecking)
        return JobReason::waitFirst();
    // One chosen card is enough to erase, where a copy needs three. An empty list counts as none
    // chosen, because all_of is true for it.
    const bool noneChosen = std::all_of(paths.begin(), paths.end(), [](const QString& path) { return path.isEmpty(); });
    return noneChosen ? QStringLiteral("Choose a card first.") : QString();
}

CardJob* CardsJob::at(const std::array<CardJob*, 3>& bars, const QVariant& card)
{
    // A value that is no number converts to 0, so it gets nullptr like any other number outside 1
    // to 3; card 3 is index 2.
    const int number = card.toInt();
    return number >= 1 && number <= 3 ? bars.at(number - 1) : nullptr;
}

void CardsJob::setDestination(const QString& value)
{
    if (value == folder)
        return;
    setInput(folder, value);
    clearResults();
}

void CardsJob::setProjectName(const QString& value)
{
    if (value == project)
        return;
    project = value;
    emit projectNameChanged();
    clearResults();
}

void CardsJob::setStitchJob(StitchJob* value)
{
    if (value == stitching)
        return;
    stitching = value;
    emit followersChanged();
}

void CardsJob::setSummary(CopySummaryState* value)
{
    if (value == copySummary)
        return;
    copySummary = value;
    emit followersChanged();
}

bool CardsJob::clearResults()
{
    if (busy() || waiting())
        return false;
    for (CardJob* card : cards)
        card->clearReport();
    clearFollowers();
    return true;
}

void CardsJob::clearFollowers()
{
    if (stitching)
        stitching->clearReport();
    if (copySummary)
        copySummary->clear();
}

void CardsJob::cardRemoved(int card)
{
    // A busy card keeps its job's report instead of this line.
    CardJob* job = at(cards, card);
    if (job && !job->busy())
        job->tell(QStringLiteral("Card removed."));
}

void CardsJob::setNextCardOutcome(const QVariant& card, const QVariant& outcome)
{
    if (CardJob* job = at(cards, card))
        job->setNextOutcome(outcome);
}

void CardsJob::setCardReport(const QVariant& card, const QVariant& from, const QVariant& to, const QVariant& value,
                             const QVariant& text)
{
    if (CardJob* job = at(cards, card))
        job->setReport(from, to, value, text);
}

void CardsJob::cardsChanged()
{
    // With cards 1 and 3 done and card 2 still busy, any_of holds and the copy goes on. Past the
    // test below, the last card of a copy has ended.
    setBusy(std::any_of(cards.begin(), cards.end(), [](const CardJob* card) { return card->busy(); }));
    if (!isCopying || busy())
        return;
    isCopying = false;
    isCancelling = false;
    sharePercent = -1;
    // The flag is taken and reset before the signals, so a slot that starts another copy finds the
    // state of this one already cleared.
    const bool quit = quitAtEnd;
    quitAtEnd = false;
    emit copyChanged();
    emit copyEnded(quit);
}

bool CardsJob::startCopy()
{
    if (!ready())
        return false;
    for (CardJob* card : cards)
        card->clearReport();
    clearFollowers();
    isCopying = true;
    isCancelling = false;
    sharePercent = 0;
    for (CardJob* card : cards)
        card->setBusy(true);
    emit copyChanged();
    return true;
}

void CardsJob::setPercent(const QVariant& value)
{
    // A share that arrives after the copy's end is dropped, so percent stays at -1.
    if (!isCopying)
        return;
    sharePercent = value.toInt();
    emit copyChanged();
}

bool CardsJob::cancel()
{
    if (!cancelReady())
        return false;
    isCancelling = true;
    emit copyChanged();
    return true;
}

QString CardsJob::cancelReason() const
{
    return isCancelling ? QStringLiteral("Cancelling: each card stops after the file it is copying.") : QString();
}

bool CardsJob::cancelToQuit()
{
    // Set before cancel(), so that a close after an earlier Cancel still ends in copyEnded(true),
    // although this call then returns false.
    quitAtEnd = true;
    return cancel();
}

bool CardsJob::startCheck()
{
    if (!eraseReady())
        return false;
    for (CardJob* check : checks)
        check->clearReport();
    lines.clear();
    confirm = false;
    isChecking = true;
    emit checkChanged();
    // eraseReason depends on isChecking, so the rules change along with the check, here and in
    // checkFinished.
    emit rulesChanged();
    return true;
}

void CardsJob::setNextCheckOutcome(const QVariant& card, const QVariant& outcome)
{
    if (CardJob* check = at(checks, card))
        check->setNextOutcome(outcome);
}

void CardsJob::setCheckReport(const QVariant& card, const QVariant& from, const QVariant& to, const QVariant& value,
                              const QVariant& text)
{
    if (CardJob* check = at(checks, card))
        check->setReport(from, to, value, text);
}

void CardsJob::checkFinished(const QVariant& result)
{
    if (!isChecking)
        return;
    const QVariantMap answer = result.toMap();
    lines = answer.value(QStringLiteral("lines")).toStringList();
    confirm = answer.value(QStringLiteral("confirm")).toBool();
    isChecking = false;
    emit checkChanged();
    emit rulesChanged();
}

QString StitchJob::blocker() const
{
    if (busy() || waiting())
        return JobReason::waitFirst();
    return folder.isEmpty() ? JobReason::destinationFirst() : QString();
}

ExitRule::ExitRule(QObject* parent) : QObject(parent)
{
    // readyChanged also comes when ready() has kept its value, so both the earlier refusal and
    // ready() are tested; refusalOver is then sent once for each refusal.
    connect(this, &ExitRule::readyChanged, this, [this] {
        if (!refused || !ready())
            return;
        refused = false;
        emit closeRefusedChanged();
        emit refusalOver();
    });
}

bool ExitRule::closeRequested()
{
    if (ready())
        return true;
    if (!refused) {
        refused = true;
        emit closeRefusedChanged();
    }
    return false;
}

QVariantList ExitRule::jobs() const
{
    QVariantList list;
    for (WindowJob* job : watched)
        list << QVariant::fromValue<QObject*>(job);
    return list;
}

void ExitRule::setJobs(const QVariantList& list)
{
    watched.clear();
    for (const QVariant& item : list) {
        // Items that are not a WindowJob cast to null and are left out, as are repeated ones.
        auto* job = qobject_cast<WindowJob*>(item.value<QObject*>());
        if (job && !watched.contains(job))
            watched << job;
    }
    reconnect();
}

void ExitRule::setCopyJob(CardsJob* job)
{
    if (job == copy)
        return;
    copy = job;
    reconnect();
}

void ExitRule::reconnect()
{
    // The old connections go first: a job kept from the previous list would otherwise signal
    // twice, and a dropped one would go on signalling.
    for (QObject* job : connected)
        disconnect(job, nullptr, this, nullptr);
    connected.clear();
    // The copy job is connected even when it is not in the watched list, so that its destruction
    // resets the copy pointer.
    QList<WindowJob*> all = watched;
    if (copy && !all.contains(copy))
        all << copy;
    for (WindowJob* job : all) {
        connect(job, &WindowJob::busyChanged, this, &ExitRule::readyChanged);
        connect(job, &QObject::destroyed, this, [this, job] {
            // The dying job leaves all lists before reconnect() runs, which would otherwise use
            // its pointer again.
            connected.removeAll(job);
            watched.removeAll(job);
            if (copy == job)
                copy = nullptr;
            reconnect();
        });
        connected << job;
    }
    // copyAlone reads copyRunning, which cardsChanged resets only after the busy state, so
    // busyChanged alone would leave copyAlone outdated at a copy's end.
    if (copy)
        connect(copy, &CardsJob::copyChanged, this, &ExitRule::readyChanged);
    emit readyChanged();
}

bool ExitRule::ready() const
{
    // An empty list is ready. The copy job holds the window open only if it is among the watched
    // jobs too.
    return std::none_of(watched.begin(), watched.end(), [](const WindowJob* job) { return job->busy(); });
}

bool ExitRule::copyAlone() const
{
    // The test is copyRunning rather than busy, as a card can be busy without a copy, and cancel()
    // acts on a copy alone.
    if (!copy || !copy->copyRunning())
        return false;
    return std::none_of(watched.begin(), watched.end(),
                        [this](const WindowJob* job) { return job != copy && job->busy(); });
}
