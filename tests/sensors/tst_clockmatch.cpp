#include "clockmatch.h"
#include "sensorlog.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(QVector<Stamp>)
Q_DECLARE_METATYPE(QVector<qint64>)

namespace {

// count stamps of kind from start, interval apart, each moved by its jitter.
QVector<Stamp> series(char kind, qint64 start, int count, qint64 interval, const QVector<int>& jitter = {})
{
    QVector<Stamp> stamps;
    for (int i = 0; i < count; ++i)
        stamps.append({kind, start + i * interval + (i < jitter.size() ? jitter[i] : 0)});
    return stamps;
}

QVector<Stamp> shifted(QVector<Stamp> stamps, qint64 by)
{
    for (Stamp& stamp : stamps)
        stamp.seconds += by;
    return stamps;
}

// One logging period from the first event to the last.
QVector<Span> spanOf(const QVector<Stamp>& events)
{
    if (events.isEmpty())
        return {};
    const auto [first, last] = std::minmax_element(
        events.begin(), events.end(), [](const Stamp& a, const Stamp& b) { return a.seconds < b.seconds; });
    return {{first->seconds, last->seconds}};
}

LoggedDataset dataset(qint64 time, double depth, double heading)
{
    LoggedDataset d;
    d.timestamp = time;
    d.values = {depth, 20.0, heading, 1.0, qQNaN()};
    return d;
}

} // namespace

class TestClockMatch : public QObject {
    Q_OBJECT
private slots:
    void findsTheOffset_data();
    void findsTheOffset();
    void mostLinedUpAsCountingEveryOffset_data();
    void mostLinedUpAsCountingEveryOffset();
    void eachEventGoesToOneTake();
    void valuesBetweenDatasets_data();
    void valuesBetweenDatasets();
};

void TestClockMatch::findsTheOffset_data()
{
    QTest::addColumn<QVector<Stamp>>("takes");
    QTest::addColumn<QVector<Stamp>>("events");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("linedUp");
    QTest::addColumn<QVector<qint64>>("candidates");

    const qint64 t = 1714730400;
    const QVector<Stamp> videos = series('v', t, 3, 600);
    const QVector<Stamp> photos = series('p', t + 100, 4, 37);
    const QVector<qint64> none;
    QTest::newRow("cameras behind") << videos + photos << shifted(videos + photos, 12) << true << qint64(12) << 7
                                    << none;
    QTest::newRow("cameras ahead") << videos + photos << shifted(videos + photos, -95) << true << qint64(-95) << 7
                                   << none;
    QTest::newRow("a time zone and some seconds")
        << videos + photos << shifted(videos + photos, 2 * 3600 + 12) << true << qint64(7212) << 7 << none;
    QTest::newRow("the time zones' far end")
        << videos + photos << shifted(videos + photos, -(14 * 3600 + 30 * 60)) << true << qint64(-52200) << 7 << none;
    QTest::newRow("a day apart") << videos + photos << shifted(videos + photos, 24 * 3600 + 9 * 60) << false
                                 << qint64(0) << 0 << none;
    QTest::newRow("events the cameras missed and takes without events")
        << videos + series('p', t + 5000, 2, 60) << shifted(videos, 40) + series('v', t + 9000, 3, 50) << true
        << qint64(40) << 3 << none;
    // Seconds of jitter either way: the middle of the offsets that line up all of them.
    QTest::newRow("jitter within the tolerance")
        << series('p', t, 6, 30) << shifted(series('p', t, 6, 30, {1, -1, 0, 1, -1, 0}), 300) << true << qint64(300)
        << 6 << none;
    // Shifted by an interval, a regular timelapse still lines up all but one photo; the true offset lines up all,
    // though the shifted one is nearer zero.
    QTest::newRow("regular timelapse") << series('p', t, 40, 5) << shifted(series('p', t, 40, 5), 7) << true
                                       << qint64(7) << 40 << none;
    // One photo more than events at an end: which end cannot be told.
    QTest::newRow("regular timelapse, one event lost at an end")
        << series('p', t, 40, 5) << shifted(series('p', t + 5, 39, 5), 7) << false << qint64(7) << 39
        << QVector<qint64>{7, 12};
    // One photo event more than photos: shifted by an interval, all photos line up as well.
    QTest::newRow("one photo event too many") << series('p', t, 40, 5) << shifted(series('p', t, 41, 5), 7) << false
                                              << qint64(7) << 40 << QVector<qint64>{7, 12};
    // The same, with a video start that lines up at the true offset and a stray photo at the other: as many takes
    // at each, and the video start decides.
    QTest::newRow("a video start breaks the tie")
        << series('p', t, 40, 5) + QVector<Stamp>{{'v', t + 1000}, {'p', t + 500}}
        << shifted(series('p', t, 41, 5), 7) + QVector<Stamp>{{'v', t + 1007}, {'p', t + 512}} << true << qint64(7)
        << 41 << none;
    QTest::newRow("too few takes") << series('v', t, 2, 1000) << shifted(series('v', t, 2, 1000), 12) << false
                                   << qint64(0) << 2 << none;
    // Three of the ten photos inside the period line up: not enough to believe it.
    const QVector<int> irregular{0, 1, 7, -3, 5, 9, -6, 2, 11, -9};
    QTest::newRow("most takes inside left without events")
        << series('p', t, 10, 30, irregular)
        << shifted(series('p', t, 3, 30, irregular), 12) + QVector<Stamp>{{'v', t + 612}} << false << qint64(12) << 3
        << none;
    QTest::newRow("photos never line up with video starts")
        << series('p', t, 3, 60) << shifted(series('v', t, 3, 60), 12) << false << qint64(0) << 0 << none;
    QTest::newRow("no takes") << QVector<Stamp>() << series('p', t, 3, 60) << false << qint64(0) << 0 << none;
}

void TestClockMatch::findsTheOffset()
{
    QFETCH(QVector<Stamp>, takes);
    QFETCH(QVector<Stamp>, events);
    QFETCH(bool, found);
    QFETCH(qint64, offset);
    QFETCH(int, linedUp);
    QFETCH(QVector<qint64>, candidates);
    const ClockOffset result = findClockOffset(takes, events, spanOf(events), 14 * 3600 + 30 * 60, 2.0);
    QCOMPARE(result.found, found);
    QCOMPARE(result.linedUp, linedUp);
    QCOMPARE(result.candidates, candidates);
    if (found || linedUp >= minimumLinedUp)
        QVERIFY2(result.seconds == offset, qPrintable(QString::number(result.seconds)));
}

void TestClockMatch::mostLinedUpAsCountingEveryOffset_data()
{
    QTest::addColumn<QVector<Stamp>>("takes");
    QTest::addColumn<QVector<Stamp>>("events");

    // takes at multiples of interval within spread seconds, of which the first `lined` have an event moved by 437 s
    // and a jitter of up to 2 s; the other events anywhere.
    const auto add = [](const char* name, int takes, int events, int lined, int spread, int interval, quint32 seed) {
        QRandomGenerator random(seed);
        const qint64 t = 1714730400;
        QVector<Stamp> takeStamps, eventStamps;
        for (int i = 0; i < takes; ++i)
            takeStamps.append({random.bounded(8) == 0 ? 'v' : 'p', t + interval * random.bounded(spread / interval)});
        for (int i = 0; i < events; ++i) {
            if (i < lined && i < takes)
                eventStamps.append({takeStamps[i].kind, takeStamps[i].seconds + 437 + random.bounded(5) - 2});
            else
                eventStamps.append({random.bounded(8) == 0 ? 'v' : 'p', t + 437 + random.bounded(spread)});
        }
        QTest::newRow(name) << takeStamps << eventStamps;
    };
    add("a few takes among many events", 6, 400, 5, 20000, 1, 1);
    add("many takes, few events", 400, 8, 6, 20000, 1, 2);
    add("dense, nothing lined up", 300, 300, 0, 3000, 1, 3);
    add("dense, half lined up", 300, 300, 150, 3000, 1, 4);
    add("a timelapse with lost events", 500, 480, 480, 2500, 5, 5);
    add("a timelapse against another", 200, 200, 0, 2000, 10, 6);
    // Events closer together than the tolerance's reach at every offset, and a little farther apart.
    const qint64 t = 1714730400;
    QTest::newRow("every 4 s") << series('p', t, 60, 4) << shifted(series('p', t, 60, 4), 437);
    QTest::newRow("every 7 s") << series('p', t, 60, 7) << shifted(series('p', t, 60, 7), 437);
    QTest::newRow("every 7 s against every 6 s") << series('p', t, 60, 7) << shifted(series('p', t, 70, 6), 437);
    QTest::newRow("every 9 s, one camera's takes") << series('p', t, 30, 9) + series('v', t + 3, 3, 90)
                                                   << shifted(series('p', t, 30, 9) + series('v', t + 3, 3, 90), -437);
}

// The search splits ranges of offsets instead of counting every one: it must find the same most takes lined up,
// and only offsets that line up that many.
void TestClockMatch::mostLinedUpAsCountingEveryOffset()
{
    QFETCH(QVector<Stamp>, takes);
    QFETCH(QVector<Stamp>, events);
    const qint64 maxOffset = 3000;
    std::vector<qint64> photoEvents, videoEvents;
    for (const Stamp& event : qAsConst(events))
        (event.kind == 'v' ? videoEvents : photoEvents).push_back(event.seconds);
    std::sort(photoEvents.begin(), photoEvents.end());
    std::sort(videoEvents.begin(), videoEvents.end());
    std::vector<int> counts; // at each offset, the takes with an event of their kind within 2 s
    for (qint64 at = -maxOffset; at <= maxOffset; ++at) {
        int count = 0;
        for (const Stamp& take : qAsConst(takes)) {
            const std::vector<qint64>& times = take.kind == 'v' ? videoEvents : photoEvents;
            const auto next = std::lower_bound(times.begin(), times.end(), take.seconds + at - 2);
            count += next != times.end() && *next <= take.seconds + at + 2;
        }
        counts.push_back(count);
    }
    const int most = *std::max_element(counts.begin(), counts.end());
    const auto linesUpMost = [&](qint64 at) { return counts[size_t(at + maxOffset)] == most; };
    const ClockOffset result = findClockOffset(takes, events, spanOf(events), maxOffset, 2.0);
    QCOMPARE(result.linedUp, most);
    if (result.found)
        QVERIFY2(linesUpMost(result.seconds), qPrintable(QString::number(result.seconds)));
    for (const qint64 candidate : result.candidates)
        QVERIFY2(linesUpMost(candidate), qPrintable(QString::number(candidate)));
}

void TestClockMatch::eachEventGoesToOneTake()
{
    const qint64 t = 1714730400;
    // Takes 0 and 1 both reach event 0; take 1 is nearer. Take 2's only event is beyond the tolerance, take 3's is
    // of the other kind.
    const QVector<Stamp> takes{{'p', t}, {'p', t + 1}, {'p', t + 50}, {'v', t + 80}};
    const QVector<Stamp> events{{'p', t + 11}, {'p', t + 53}, {'p', t + 90}, {'p', t + 9}};
    QCOMPARE(matchToEvents(takes, events, 10, 2.0), QVector<int>({3, 0, -1, -1}));
    QCOMPARE(matchToEvents(takes, events, 10, 0.0), QVector<int>({-1, 0, -1, -1}));
}

void TestClockMatch::valuesBetweenDatasets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("interpolated");
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("roll");

    QTest::newRow("own values") << 0 << false << 10.0 << 350.0 << 1.0;
    // A quarter of the way from the dataset at +0 s to the one at +4 s; the heading turns the short way, across
    // north.
    QTest::newRow("between two datasets") << 1 << true << 11.0 << 355.0 << 1.0;
    QTest::newRow("half way across north") << 2 << true << 12.0 << 0.0 << 1.0;
    QTest::newRow("only datasets before") << 4 << true << 14.0 << 10.0 << 1.0;
}

void TestClockMatch::valuesBetweenDatasets()
{
    QFETCH(int, index);
    QFETCH(bool, interpolated);
    QFETCH(double, depth);
    QFETCH(double, heading);
    QFETCH(double, roll);
    LoggingPeriod period;
    period.datasets = {dataset(0, 10.0, 350.0), dataset(1, qQNaN(), qQNaN()), dataset(2, qQNaN(), qQNaN()),
                       dataset(4, 14.0, 10.0), dataset(5, qQNaN(), qQNaN())};
    bool fromElsewhere = false;
    const SensorValues values = valuesAt(period, index, &fromElsewhere);
    QCOMPARE(fromElsewhere, interpolated);
    QCOMPARE(values[Depth], depth);
    QVERIFY2(std::fabs(values[Heading] - heading) < 1e-9, qPrintable(QString::number(values[Heading])));
    QCOMPARE(values[Roll], roll);
    QVERIFY(std::isnan(values[Pitch])); // never logged
}

QTEST_GUILESS_MAIN(TestClockMatch)
#include "tst_clockmatch.moc"
