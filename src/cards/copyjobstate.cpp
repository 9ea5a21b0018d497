/*
 * Keeps the byte progress of a job's cards behind one mutex and derives speeds, time left, percent
 * and summed counts from it. Progress is held as work: a byte counts once when written and once
 * when read back, so a card is complete at twice its total. addCard must come first, since
 * advance, reach and finishCard do nothing for a number that was not added. Both advance and reach
 * go through moveTo, which records the samples that speed divides.
 */
#include "copyjobstate.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>

namespace {

qint64 steadyMilliseconds()
{
    static QElapsedTimer timer;
    // A static's initialiser runs once even when several threads arrive together, so the timer is
    // never restarted and the cards' times share one origin.
    static const bool started = (timer.start(), true);
    Q_UNUSED(started);
    return timer.elapsed();
}

} // namespace

CopyJobState::CopyJobState(Clock clock) : clock(clock ? std::move(clock) : Clock(steadyMilliseconds))
{
}

qint64 CopyJobState::now() const
{
    return clock();
}

// Callers hold the mutex for as long as they use the pointer: it leads into cards, which an append
// in addCard may move.
CopyJobState::Card* CopyJobState::find(int card)
{
    for (Card& c : cards) {
        if (c.number == card)
            return &c;
    }
    return nullptr;
}

const CopyJobState::Card* CopyJobState::find(int card) const
{
    return const_cast<CopyJobState*>(this)->find(card);
}

void CopyJobState::addCard(int card, qint64 totalBytes)
{
    QMutexLocker locker(&mutex);
    Card* c = find(card);
    if (!c) {
        cards.append(Card());
        c = &cards.last();
        c->number = card;
    }
    c->total = std::max<qint64>(0, totalBytes);
    // One sample exists from the start, as moveTo and speed read the last or first one without
    // checking for an empty list.
    c->samples = {{clock(), c->work}};
}

void CopyJobState::advance(int card, qint64 bytes)
{
    QMutexLocker locker(&mutex);
    if (Card* c = find(card))
        moveTo(*c, c->work + bytes);
}

// Sets a level instead of adding: with work at 150, bytes of 100 move it to 200, and bytes of 60
// change nothing.
void CopyJobState::reach(int card, qint64 bytes)
{
    QMutexLocker locker(&mutex);
    if (Card* c = find(card))
        moveTo(*c, 2 * bytes);
}

void CopyJobState::moveTo(Card& card, qint64 work)
{
    if (work <= card.work)
        return;
    const qint64 at = clock();
    card.work = std::min(work, 2 * card.total);
    if (firstWorkAt < 0)
        firstWorkAt = at;
    if (at - card.samples.last().at >= speedWindowMs / 10)
        card.samples.append({at, card.work});
    // Keep one sample older than the window, so that the speed always spans all of it.
    while (card.samples.size() > 2 && at - card.samples.at(1).at >= speedWindowMs)
        card.samples.removeFirst();
}

void CopyJobState::finishCard(int card, const CardCopyCounts& counts)
{
    QMutexLocker locker(&mutex);
    Card* c = find(card);
    if (!c)
        return;
    c->work = 2 * c->total;
    c->finished = true;
    c->counts = counts;
}

// The span ends at the given time, not at the last sample, so a stalled card's speed sinks: 1000
// units over 2 s give 500, over 4 s 250.
qint64 CopyJobState::speed(const Card& card, qint64 at) const
{
    const Sample& first = card.samples.first();
    const qint64 span = at - first.at;
    if (span <= 0)
        return -1;
    return (card.work - first.work) * 1000 / span;
}

CardFigures CopyJobState::figures(int card) const
{
    const qint64 at = clock();
    QMutexLocker locker(&mutex);
    const Card* c = find(card);
    if (!c)
        return {};
    CardFigures figures;
    figures.total = c->total;
    figures.done = c->work / 2;
    if (firstWorkAt < 0 || at - firstWorkAt < firstFiguresMs)
        return figures;
    const qint64 own = speed(*c, at);
    figures.bytesPerSecond = own < 0 ? -1 : own / 2;
    // The job ends with its slowest card.
    qint64 left = 0;
    for (const Card& other : cards) {
        if (other.finished)
            continue;
        const qint64 remaining = 2 * other.total - other.work;
        if (remaining <= 0)
            continue;
        const qint64 rate = speed(other, at);
        // One unfinished card without a rate leaves the job's end unknown, so secondsLeft stays
        // -1.
        if (rate <= 0)
            return figures;
        // Rounded up: 1001 units left at 500 a second give 3 s.
        left = std::max(left, (remaining + rate - 1) / rate);
    }
    figures.secondsLeft = left;
    return figures;
}

int CopyJobState::percent() const
{
    QMutexLocker locker(&mutex);
    qint64 work = 0, total = 0;
    bool all = !cards.isEmpty();
    for (const Card& c : cards) {
        work += c.work;
        total += 2 * c.total;
        all = all && c.finished;
    }
    if (all)
        return 100;
    if (total <= 0)
        return 0;
    // Cards weigh by their bytes: work of 300 and 200 on totals of 300 and 100 is 500 of 800, so
    // 62.
    return int(std::min<qint64>(99, qint64(double(work) / double(total) * 100.0)));
}

bool CopyJobState::takePercentChange(int* changed)
{
    const int now = percent();
    // Swapping in one atomic step lets only the first of two threads arriving in turn with the
    // same new percent report it.
    if (percentTaken.exchange(now) == now)
        return false;
    *changed = now;
    return true;
}

CardCopyCounts CopyJobState::counts(int* finishedCards) const
{
    QMutexLocker locker(&mutex);
    CardCopyCounts sum;
    int finished = 0;
    for (const Card& c : cards) {
        if (!c.finished)
            continue;
        ++finished;
        sum.videos += c.counts.videos;
        sum.photos += c.counts.photos;
        sum.copiedVideos += c.counts.copiedVideos;
        sum.copiedPhotos += c.counts.copiedPhotos;
        sum.notBackedUp += c.counts.notBackedUp;
    }
    if (finishedCards)
        *finishedCards = finished;
    return sum;
}

CardCopyCounts CopyJobState::cardCounts(int card) const
{
    QMutexLocker locker(&mutex);
    const Card* c = find(card);
    return c && c->finished ? c->counts : CardCopyCounts();
}
