#include "clockmatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

namespace {

// Offsets with the most takes lined up that are looked at one by one; more means no offset stands out.
const int tiedOffsetLimit = 4096;

// The takes and the events of each kind by time: photos, then videos.
struct EventTimes {
    std::vector<qint64> takes[2];
    std::vector<qint64> byKind[2];
    qint64 widestGap[2] = {0, 0}; // between two events of the kind in a row
    EventTimes(const QVector<Stamp>& takeStamps, const QVector<Stamp>& events)
    {
        for (const Stamp& take : takeStamps)
            takes[kindIndex(take)].push_back(take.seconds);
        for (const Stamp& event : events)
            byKind[kindIndex(event)].push_back(event.seconds);
        for (int kind = 0; kind < 2; ++kind) {
            std::sort(takes[kind].begin(), takes[kind].end());
            std::sort(byKind[kind].begin(), byKind[kind].end());
            for (size_t i = 1; i < byKind[kind].size(); ++i)
                widestGap[kind] = std::max(widestGap[kind], byKind[kind][i] - byKind[kind][i - 1]);
        }
    }
    static int kindIndex(const Stamp& stamp) { return stamp.kind == 'v' ? 1 : 0; }
    int takeCount() const { return int(takes[0].size() + takes[1].size()); }
};

// The first index from `at` on whose time is not below value: a gallop, so that a sweep over sorted takes costs
// little whether the events are dense or sparse.
size_t seek(const std::vector<qint64>& times, size_t at, qint64 value)
{
    if (at >= times.size() || times[at] >= value)
        return at;
    size_t step = 1;
    while (at + step < times.size() && times[at + step] < value) {
        at += step;
        step *= 2;
    }
    return size_t(std::lower_bound(times.begin() + std::ptrdiff_t(at) + 1,
                                   times.begin() + std::ptrdiff_t(std::min(times.size(), at + step + 1)), value) -
                  times.begin());
}

// How the takes line up at one offset.
struct Fit {
    int linedUp = 0;
    int videos = 0;
    double distance = 0; // from each lined-up take to its nearest event, summed
};

// One sweep over the sorted takes and events of each kind.
Fit fitAt(const EventTimes& times, qint64 offset, double tolerance)
{
    Fit fit;
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<qint64>& events = times.byKind[kind];
        size_t next = 0;
        for (const qint64 take : times.takes[kind]) {
            const qint64 at = take + offset;
            next = seek(events, next, at);
            qint64 nearest = std::numeric_limits<qint64>::max();
            if (next != events.size())
                nearest = events[next] - at;
            if (next != 0)
                nearest = std::min(nearest, at - events[next - 1]);
            if (double(nearest) <= tolerance) {
                ++fit.linedUp;
                fit.videos += kind;
                fit.distance += double(nearest);
            }
        }
    }
    return fit;
}

int insideCount(const QVector<Stamp>& takes, const QVector<Span>& spans, qint64 offset, double tolerance)
{
    return int(std::count_if(takes.begin(), takes.end(),
                             [&](const Stamp& take) { return insideSpans(spans, take.seconds, offset, tolerance); }));
}

// The takes that have an event of their kind within reach of take + offset for some offset from `from` to `to`:
// at least as many as any one of those offsets lines up, and for a single offset exactly those it lines up. The
// count stops early once more than `misses` takes have none (the result is then below what is asked for).
int reachable(const EventTimes& times, qint64 from, qint64 to, qint64 reach, int misses, qint64* steps)
{
    int count = 0, missed = 0;
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<qint64>& events = times.byKind[kind];
        const std::vector<qint64>& takes = times.takes[kind];
        if (events.empty()) {
            missed += int(takes.size());
            continue;
        }
        if (to - from + 2 * reach >= times.widestGap[kind]) {
            // A take's window is wider than any gap between the events: it holds one wherever it meets their span.
            const auto first = std::lower_bound(takes.begin(), takes.end(), events.front() - to - reach);
            const auto last = std::upper_bound(first, takes.end(), events.back() - from + reach);
            count += int(last - first);
            missed += int(takes.size()) - int(last - first);
            continue;
        }
        size_t next = 0;
        for (const qint64 take : takes) {
            next = seek(events, next, take + from - reach);
            if (next != events.size() && events[next] <= take + to + reach)
                ++count;
            else if (++missed > misses)
                return count;
        }
        *steps += qint64(takes.size());
    }
    return count;
}

// For every offset from -maxOffset to maxOffset the takes it lines up; each take counts once however many events
// it meets. One pass over the pairs within reach, through a difference array: the search's fall-back where the
// takes line up equally well at a great many offsets.
std::vector<int> linedUpByOffset(const EventTimes& times, qint64 maxOffset, qint64 reach)
{
    std::vector<int> counts(size_t(2 * maxOffset + 2), 0);
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<qint64>& events = times.byKind[kind];
        for (const qint64 take : times.takes[kind]) {
            qint64 counted = std::numeric_limits<qint64>::min();
            for (auto it = std::lower_bound(events.begin(), events.end(), take - maxOffset - reach);
                 it != events.end() && *it - take <= maxOffset + reach; ++it) {
                const qint64 centre = *it - take;
                const qint64 from = std::max({centre - reach, -maxOffset, counted + 1});
                const qint64 to = std::min(centre + reach, maxOffset);
                if (from > to)
                    continue;
                ++counts[size_t(from + maxOffset)];
                --counts[size_t(to + maxOffset + 1)];
                counted = to;
            }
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

// The offsets that line up the most takes, ascending, and how many they line up. Empty when fewer than
// minimumLinedUp do, or when more than tiedOffsetLimit offsets tie.
struct MostLinedUp {
    int linedUp = 0;
    std::vector<qint64> offsets;
};

MostLinedUp fromCounts(const std::vector<int>& counts, qint64 maxOffset)
{
    MostLinedUp most;
    most.linedUp = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    if (most.linedUp < minimumLinedUp)
        return most;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != most.linedUp)
            continue;
        if (most.offsets.size() >= size_t(tiedOffsetLimit))
            return {most.linedUp, {}};
        most.offsets.push_back(qint64(i) - maxOffset);
    }
    return most;
}

// Branch and bound over ranges of offsets, the range that may line up the most takes first (the narrower of
// equals): a single offset taken from the queue lines up at least as many as any range left, so the first is the
// most and the ones after it with as many are its ties. A range that cannot reach that many is never split. Each
// range costs one sweep over the sorted takes and events, and only the ranges near the best offsets are split down
// to single ones: O(n log n) for takes that line up at few offsets. Where they line up about as well at a great
// many (no offset stands out) the pairs' pass is the cheaper and is taken instead.
MostLinedUp mostLinedUp(const EventTimes& times, qint64 maxOffset, qint64 reach)
{
    struct Range {
        int bound;
        qint64 from, to;
        bool operator<(const Range& other) const // a priority queue's order: the greatest first
        {
            return bound != other.bound ? bound < other.bound : to - from > other.to - other.from;
        }
    };
    const int takes = times.takeCount();
    const qint64 pairsBound = qint64(times.takes[0].size()) * qint64(times.byKind[0].size()) +
                              qint64(times.takes[1].size()) * qint64(times.byKind[1].size()) + 2 * maxOffset + 1;
    qint64 steps = 0;
    std::priority_queue<Range> ranges;
    ranges.push({reachable(times, -maxOffset, maxOffset, reach, takes, &steps), -maxOffset, maxOffset});
    MostLinedUp most;
    most.linedUp = -1;
    while (!ranges.empty()) {
        const Range range = ranges.top();
        ranges.pop();
        if (range.bound < most.linedUp)
            break;
        if (range.from == range.to) {
            most.linedUp = range.bound;
            if (most.linedUp < minimumLinedUp)
                return {most.linedUp, {}};
            if (most.offsets.size() >= size_t(tiedOffsetLimit))
                return {most.linedUp, {}};
            most.offsets.push_back(range.from);
            continue;
        }
        if (steps > pairsBound)
            return fromCounts(linedUpByOffset(times, maxOffset, reach), maxOffset);
        const qint64 middle = range.from + (range.to - range.from) / 2;
        const int misses = takes - std::max(most.linedUp, 0);
        for (const auto& [from, to] : {std::pair<qint64, qint64>{range.from, middle}, {middle + 1, range.to}}) {
            const int bound = reachable(times, from, to, reach, misses, &steps);
            if (bound >= most.linedUp)
                ranges.push({bound, from, to});
        }
    }
    std::sort(most.offsets.begin(), most.offsets.end());
    most.linedUp = std::max(most.linedUp, 0);
    return most;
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
    result.linedUp = fitAt(EventTimes(takes, events), offset, tolerance).linedUp;
    result.inside = insideCount(takes, spans, offset, tolerance);
    return result;
}

ClockOffset findClockOffset(const QVector<Stamp>& takes, const QVector<Stamp>& events, const QVector<Span>& spans,
                            qint64 maxOffset, double tolerance)
{
    ClockOffset result;
    maxOffset = std::max<qint64>(0, maxOffset);
    const EventTimes times(takes, events);
    const MostLinedUp most = mostLinedUp(times, maxOffset, qint64(std::floor(tolerance)));
    const int best = most.linedUp;
    result.linedUp = best;
    if (most.offsets.empty())
        return result; // too few line up, or no offset stands out among so many

    // Each alignment of the takes with the events is a valley of the distances among the offsets that line up
    // the most: a plateau of equal distances is one alignment, and so are valleys within the tolerance.
    std::vector<Candidate> tied;
    tied.reserve(most.offsets.size());
    for (const qint64 offset : most.offsets)
        tied.push_back({offset, fitAt(times, offset, tolerance)});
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
    // Each kind's takes and events by time, with their indices.
    std::vector<std::pair<qint64, int>> takeTimes[2], eventTimes[2];
    for (int kind = 0; kind < 2; ++kind) {
        takeTimes[kind].reserve(size_t(takes.size()));
        eventTimes[kind].reserve(size_t(events.size()));
    }
    for (int t = 0; t < takes.size(); ++t)
        takeTimes[EventTimes::kindIndex(takes[t])].emplace_back(takes[t].seconds + offset, t);
    for (int e = 0; e < events.size(); ++e)
        eventTimes[EventTimes::kindIndex(events[e])].emplace_back(events[e].seconds, e);
    // (distance, take, event) of every pair within the tolerance, in one sweep per kind.
    struct Pair {
        qint64 distance;
        int take, event;
        bool operator<(const Pair& other) const
        {
            return std::tie(distance, take, event) < std::tie(other.distance, other.take, other.event);
        }
    };
    std::vector<Pair> pairs;
    pairs.reserve(size_t(takes.size()));
    const qint64 reach = qint64(std::floor(tolerance)); // whole seconds apart
    for (int kind = 0; kind < 2; ++kind) {
        std::sort(takeTimes[kind].begin(), takeTimes[kind].end());
        std::sort(eventTimes[kind].begin(), eventTimes[kind].end());
        const std::vector<std::pair<qint64, int>>& times = eventTimes[kind];
        size_t next = 0;
        for (const auto& [at, take] : takeTimes[kind]) {
            while (next < times.size() && times[next].first < at - reach)
                ++next;
            for (size_t e = next; e < times.size() && times[e].first <= at + reach; ++e)
                pairs.push_back({std::llabs(times[e].first - at), take, times[e].second});
        }
    }
    std::sort(pairs.begin(), pairs.end());
    QVector<int> eventOf(takes.size(), -1);
    int* const eventOfTake = eventOf.data();
    std::vector<char> taken(size_t(events.size()), 0);
    for (const Pair& pair : pairs) {
        if (eventOfTake[pair.take] >= 0 || taken[size_t(pair.event)])
            continue;
        eventOfTake[pair.take] = pair.event;
        taken[size_t(pair.event)] = 1;
    }
    return eventOf;
}
