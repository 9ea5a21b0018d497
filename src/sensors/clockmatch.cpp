#include "clockmatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace {

// Offsets with the most takes lined up that are looked at one by one; more means no offset stands out.
const int tiedOffsetLimit = 4096;

// The events of each kind by time: photos, then videos.
struct EventTimes {
    std::vector<qint64> byKind[2];
    explicit EventTimes(const QVector<Stamp>& events)
    {
        for (const Stamp& event : events)
            byKind[event.kind == 'v' ? 1 : 0].push_back(event.seconds);
        for (std::vector<qint64>& times : byKind)
            std::sort(times.begin(), times.end());
    }
    const std::vector<qint64>& of(const Stamp& take) const { return byKind[take.kind == 'v' ? 1 : 0]; }
};

// How the takes line up at one offset.
struct Fit {
    int linedUp = 0;
    int videos = 0;
    double distance = 0; // from each lined-up take to its nearest event, summed
};

Fit fitAt(const QVector<Stamp>& takes, const EventTimes& times, qint64 offset, double tolerance)
{
    Fit fit;
    for (const Stamp& take : takes) {
        const std::vector<qint64>& events = times.of(take);
        const qint64 at = take.seconds + offset;
        const auto next = std::lower_bound(events.begin(), events.end(), at);
        qint64 nearest = std::numeric_limits<qint64>::max();
        if (next != events.end())
            nearest = *next - at;
        if (next != events.begin())
            nearest = std::min(nearest, at - *(next - 1));
        if (double(nearest) <= tolerance) {
            ++fit.linedUp;
            fit.videos += take.kind == 'v';
            fit.distance += double(nearest);
        }
    }
    return fit;
}

int insideCount(const QVector<Stamp>& takes, const QVector<Span>& spans, qint64 offset, double tolerance)
{
    return int(std::count_if(takes.begin(), takes.end(),
                             [&](const Stamp& take) { return insideSpans(spans, take.seconds, offset, tolerance); }));
}

// For every offset from -maxOffset to maxOffset the takes it lines up; each take counts once however many events
// it meets. One pass over the pairs within reach, through a difference array.
std::vector<int> linedUpByOffset(const QVector<Stamp>& takes, const EventTimes& times, qint64 maxOffset, qint64 reach)
{
    std::vector<int> counts(size_t(2 * maxOffset + 2), 0);
    for (const Stamp& take : takes) {
        const std::vector<qint64>& events = times.of(take);
        qint64 counted = std::numeric_limits<qint64>::min();
        for (auto it = std::lower_bound(events.begin(), events.end(), take.seconds - maxOffset - reach);
             it != events.end() && *it - take.seconds <= maxOffset + reach; ++it) {
            const qint64 centre = *it - take.seconds;
            const qint64 from = std::max({centre - reach, -maxOffset, counted + 1});
            const qint64 to = std::min(centre + reach, maxOffset);
            if (from > to)
                continue;
            ++counts[size_t(from + maxOffset)];
            --counts[size_t(to + maxOffset + 1)];
            counted = to;
        }
    }
    int running = 0;
    for (int& count : counts) {
        running += count;
        count = running;
    }
    counts.pop_back();
    return counts;
}

struct Candidate {
    qint64 offset = 0;
    Fit fit;
};

bool nearerZero(qint64 a, qint64 b)
{
    return std::llabs(a) < std::llabs(b) || (std::llabs(a) == std::llabs(b) && a > b);
}

} // namespace

bool insideSpans(const QVector<Span>& spans, qint64 seconds, qint64 offset, double tolerance)
{
    const double at = double(seconds + offset);
    return std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
        return at >= double(span.start) - tolerance && at <= double(span.end) + tolerance;
    });
}

ClockOffset offsetAt(const QVector<Stamp>& takes, const QVector<Stamp>& events, const QVector<Span>& spans,
                     qint64 offset, double tolerance)
{
    ClockOffset result;
    result.found = true;
    result.seconds = offset;
    result.linedUp = fitAt(takes, EventTimes(events), offset, tolerance).linedUp;
    result.inside = insideCount(takes, spans, offset, tolerance);
    return result;
}

ClockOffset findClockOffset(const QVector<Stamp>& takes, const QVector<Stamp>& events, const QVector<Span>& spans,
                            qint64 maxOffset, double tolerance)
{
    ClockOffset result;
    maxOffset = std::max<qint64>(0, maxOffset);
    const EventTimes times(events);
    const std::vector<int> counts = linedUpByOffset(takes, times, maxOffset, qint64(std::floor(tolerance)));
    const int best = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    result.linedUp = best;
    if (best < minimumLinedUp)
        return result;

    // Each alignment of the takes with the events is a valley of the distances among the offsets that line up
    // the most: a plateau of equal distances is one alignment, and so are valleys within the tolerance.
    std::vector<Candidate> tied;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != best)
            continue;
        if (tied.size() >= size_t(tiedOffsetLimit))
            return result; // no offset stands out among so many
        const qint64 offset = qint64(i) - maxOffset;
        tied.push_back({offset, fitAt(takes, times, offset, tolerance)});
    }
    std::vector<Candidate> valleys;
    qint64 lastLowest = 0;
    for (size_t i = 0; i < tied.size(); ++i) {
        const bool lowerBefore =
            i > 0 && tied[i - 1].offset + 1 == tied[i].offset && tied[i - 1].fit.distance < tied[i].fit.distance;
        const bool lowerAfter = i + 1 < tied.size() && tied[i + 1].offset == tied[i].offset + 1 &&
                                tied[i + 1].fit.distance < tied[i].fit.distance;
        if (lowerBefore || lowerAfter)
            continue;
        const bool sameValley = !valleys.empty() && (tied[i].offset == lastLowest + 1 ||
                                                     double(tied[i].offset - valleys.back().offset) <= tolerance);
        lastLowest = tied[i].offset;
        if (!sameValley) {
            valleys.push_back(tied[i]);
            continue;
        }
        Candidate& kept = valleys.back();
        if (tied[i].fit.distance < kept.fit.distance ||
            (tied[i].fit.distance == kept.fit.distance && nearerZero(tied[i].offset, kept.offset)))
            kept = tied[i];
    }
    // Only a plausible offset can tie: half of the takes that its spans hold must line up.
    std::vector<Candidate> plausible;
    for (const Candidate& valley : valleys) {
        if (2 * best >= insideCount(takes, spans, valley.offset, tolerance))
            plausible.push_back(valley);
    }
    if (plausible.size() > 1) {
        int mostVideos = 0;
        for (const Candidate& candidate : plausible)
            mostVideos = std::max(mostVideos, candidate.fit.videos);
        plausible.erase(std::remove_if(plausible.begin(), plausible.end(),
                                       [&](const Candidate& c) { return c.fit.videos < mostVideos; }),
                        plausible.end());
    }
    if (plausible.empty()) { // the best of them, for the log
        for (const Candidate& valley : valleys) {
            if (&valley == &valleys.front() || nearerZero(valley.offset, result.seconds))
                result.seconds = valley.offset;
        }
        result.inside = insideCount(takes, spans, result.seconds, tolerance);
        return result;
    }
    result.seconds = plausible.front().offset;
    result.inside = insideCount(takes, spans, result.seconds, tolerance);
    if (plausible.size() == 1) {
        result.found = true;
        return result;
    }
    for (const Candidate& candidate : plausible)
        result.candidates.append(candidate.offset);
    return result;
}

QVector<int> matchToEvents(const QVector<Stamp>& takes, const QVector<Stamp>& events, qint64 offset, double tolerance)
{
    // (distance, take, event) for every pair within the tolerance.
    std::vector<std::tuple<double, int, int>> pairs;
    std::vector<int> order(size_t(events.size()));
    for (int i = 0; i < events.size(); ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return events[a].seconds < events[b].seconds; });
    for (int t = 0; t < takes.size(); ++t) {
        const double at = double(takes[t].seconds + offset);
        auto from = std::lower_bound(order.begin(), order.end(), at - tolerance,
                                     [&](int e, double value) { return double(events[e].seconds) < value; });
        for (auto it = from; it != order.end() && double(events[*it].seconds) <= at + tolerance; ++it) {
            if (events[*it].kind == takes[t].kind)
                pairs.emplace_back(std::fabs(double(events[*it].seconds) - at), t, *it);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    QVector<int> eventOf(takes.size(), -1);
    std::vector<bool> taken(size_t(events.size()), false);
    for (const auto& pair : pairs) {
        const int take = std::get<1>(pair), event = std::get<2>(pair);
        if (eventOf[take] >= 0 || taken[size_t(event)])
            continue;
        eventOf[take] = event;
        taken[size_t(event)] = true;
    }
    return eventOf;
}
