#include "clockmatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// The events of one kind by time.
std::vector<qint64> eventTimes(const QVector<Stamp>& events, char kind)
{
    std::vector<qint64> times;
    for (const Stamp& event : events) {
        if (event.kind == kind)
            times.push_back(event.seconds);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// How far each take lies from its nearest event of its kind at offset, summed over the takes within reach.
double distanceSum(const QVector<Stamp>& takes, const std::vector<qint64> (&times)[2], qint64 offset, double tolerance)
{
    double sum = 0;
    for (const Stamp& take : takes) {
        const std::vector<qint64>& events = times[take.kind == 'v' ? 1 : 0];
        const qint64 at = take.seconds + offset;
        const auto next = std::lower_bound(events.begin(), events.end(), at);
        qint64 nearest = std::numeric_limits<qint64>::max();
        if (next != events.end())
            nearest = *next - at;
        if (next != events.begin())
            nearest = std::min(nearest, at - *(next - 1));
        if (double(nearest) <= tolerance)
            sum += double(nearest);
    }
    return sum;
}

} // namespace

ClockOffset findClockOffset(const QVector<Stamp>& takes, const QVector<Stamp>& events, double tolerance)
{
    const qint64 reach = qint64(std::floor(tolerance));
    // For each whole-second offset, the takes it lines up; each take counts once however many events it meets.
    std::unordered_map<qint64, int> linedUp;
    for (char kind : {'p', 'v'}) {
        const std::vector<qint64> times = eventTimes(events, kind);
        for (const Stamp& take : takes) {
            if (take.kind != kind)
                continue;
            qint64 counted = std::numeric_limits<qint64>::min();
            for (qint64 event : times) {
                const qint64 centre = event - take.seconds;
                for (qint64 offset = std::max(centre - reach, counted + 1); offset <= centre + reach; ++offset)
                    ++linedUp[offset];
                counted = std::max(counted, centre + reach);
            }
        }
    }
    ClockOffset best;
    if (linedUp.empty())
        return best;
    for (const auto& entry : linedUp)
        best.linedUp = std::max(best.linedUp, entry.second);
    // Among the offsets that line up the most takes, the one that lines them up closest, then the one nearest
    // zero: a timelapse shifted by a whole interval lines up as closely, but never more takes.
    const std::vector<qint64> times[2] = {eventTimes(events, 'p'), eventTimes(events, 'v')};
    double closest = std::numeric_limits<double>::max();
    for (const auto& entry : linedUp) {
        if (entry.second != best.linedUp)
            continue;
        const double distance = distanceSum(takes, times, entry.first, tolerance);
        if (distance < closest || (distance == closest && (std::llabs(entry.first) < std::llabs(best.seconds) ||
                                                           (std::llabs(entry.first) == std::llabs(best.seconds) &&
                                                            entry.first > best.seconds)))) {
            closest = distance;
            best.seconds = entry.first;
        }
    }
    best.found = true;
    return best;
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
