// Finding the cameras' clock offset and pairing every take with its event, for a long timelapse: every photo against
// every logged photo event, as the match does. The baseline, measured in the same run, is what any pairing at a
// known offset costs: the events sorted and one nearest-event search per take.
//
//   bench_sensors [PHOTOS] [RUNS]   (default 3000 photos, a photo every 5 s, 5 runs; the median is printed)

#include "../common/medianms.h"
#include "clockmatch.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

int main(int argc, char** argv)
{
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const qint64 start = 1714730400, offset = 3600 + 12; // a time zone and some seconds
    QVector<Stamp> takes, events;
    for (int i = 0; i < photos; ++i) {
        const qint64 jitter = (i * 7919) % 3 - 1; // -1, 0 or 1 s
        takes.append({'p', start + 5 * i});
        events.append({'p', start + 5 * i + offset + jitter});
    }
    for (int i = 0; i < 20; ++i) { // video starts among them
        takes.append({'v', start + 600 * i + 2});
        events.append({'v', start + 600 * i + 2 + offset});
    }

    ClockOffset found;
    int paired = 0;
    const double matchMs = medianMs(runs, [&] {
        found = findClockOffset(takes, events, 2.0);
        const QVector<int> eventOf = matchToEvents(takes, events, found.seconds, 2.0);
        paired = int(std::count_if(eventOf.begin(), eventOf.end(), [](int e) { return e >= 0; }));
    });
    int baselinePaired = 0;
    const double baselineMs = medianMs(runs, [&] {
        std::vector<qint64> times;
        for (const Stamp& event : events)
            times.push_back(event.seconds);
        std::sort(times.begin(), times.end());
        baselinePaired = 0;
        for (const Stamp& take : takes) {
            const auto next = std::lower_bound(times.begin(), times.end(), take.seconds + offset - 2);
            baselinePaired += next != times.end() && *next <= take.seconds + offset + 2;
        }
    });

    std::printf("takes: %d photos, 20 videos; events: as many\n", photos);
    std::printf("offset found: %lld s (expected %lld), %d takes lined up, %d paired\n", (long long)found.seconds,
                (long long)offset, found.linedUp, paired);
    std::printf("offset search and pairing: %.1f ms\n", matchMs);
    std::printf("baseline (sort, one search per take at the known offset): %.2f ms (%d paired)\n", baselineMs,
                baselinePaired);
    std::printf("ratio: %.0fx the baseline\n", matchMs / std::max(baselineMs, 1e-3));
    return found.seconds == offset ? 0 : 1;
}
