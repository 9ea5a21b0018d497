#include "clockmatch.h"
#include "sensorlog.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(QVector<Stamp>)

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

    const qint64 t = 1714730400;
    const QVector<Stamp> videos = series('v', t, 3, 600);
    const QVector<Stamp> photos = series('p', t + 100, 4, 37);
    QTest::newRow("cameras behind") << videos + photos << shifted(videos + photos, 12) << true << qint64(12) << 7;
    QTest::newRow("cameras ahead") << videos + photos << shifted(videos + photos, -95) << true << qint64(-95) << 7;
    QTest::newRow("a time zone and some seconds")
        << videos + photos << shifted(videos + photos, 2 * 3600 + 12) << true << qint64(7212) << 7;
    QTest::newRow("events the cameras missed and takes without events")
        << videos + series('p', t + 5000, 2, 60) << shifted(videos, 40) + series('v', t + 9000, 3, 50) << true
        << qint64(40) << 3;
    // Seconds of jitter either way: the middle of the offsets that line up all of them.
    QTest::newRow("jitter within the tolerance")
        << series('p', t, 6, 30) << shifted(series('p', t, 6, 30, {1, -1, 0, 1, -1, 0}), 300) << true << qint64(300)
        << 6;
    // Shifted by an interval, a regular timelapse still lines up all but one photo; the true offset lines up all,
    // though the shifted one is nearer zero.
    QTest::newRow("regular timelapse") << series('p', t, 40, 5) << shifted(series('p', t, 40, 5), 7) << true
                                       << qint64(7) << 40;
    QTest::newRow("regular timelapse, one event lost at an end")
        << series('p', t, 40, 5) << shifted(series('p', t + 5, 39, 5), 7) << true << qint64(7) << 39;
    // Two clusters line up as many takes: the offset nearer zero.
    QTest::newRow("tie") << series('v', t, 2, 1000)
                         << shifted(series('v', t, 1, 1000), 500) + shifted(series('v', t + 1000, 1, 1000), -30) << true
                         << qint64(-30) << 1;
    QTest::newRow("photos never line up with video starts")
        << series('p', t, 3, 60) << shifted(series('v', t, 3, 60), 12) << false << qint64(0) << 0;
    QTest::newRow("no takes") << QVector<Stamp>() << series('p', t, 3, 60) << false << qint64(0) << 0;
}

void TestClockMatch::findsTheOffset()
{
    QFETCH(QVector<Stamp>, takes);
    QFETCH(QVector<Stamp>, events);
    QFETCH(bool, found);
    QFETCH(qint64, offset);
    QFETCH(int, linedUp);
    const ClockOffset result = findClockOffset(takes, events, 2.0);
    QCOMPARE(result.found, found);
    QCOMPARE(result.linedUp, linedUp);
    if (found)
        QCOMPARE(result.seconds, offset);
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
