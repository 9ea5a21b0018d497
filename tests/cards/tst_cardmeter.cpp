#include "cardmeter.h"

#include "testenv.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 TB = 1000LL * 1000 * 1000 * 1000;
constexpr qint64 MB = 1000LL * 1000;

struct Report {
    int from, to, value;
    QString text;
    Outcome outcome;
};

// A job on a clock the test moves.
struct FakeJob {
    qint64 now = 0;
    std::shared_ptr<CopyJobState> state = std::make_shared<CopyJobState>([this] { return now; });
};

} // namespace

class TestCardMeter : public QObject {
    Q_OBJECT
    QList<Report> reports;

    CardProgress recorder()
    {
        return [this](int from, int to, int value, const QString& text, Outcome outcome) {
            reports.append({from, to, value, text, outcome});
        };
    }

private slots:
    void init() { reports.clear(); }

    // The bar's value for done of total bytes: never beyond the scale's last step before the summary, even for
    // cards of terabytes, where done times the scale would overflow 64 bits.
    void scaled_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("value");
        QTest::newRow("nothing yet") << qint64(0) << 2 * TB << 0;
        QTest::newRow("one byte of 2 TB") << qint64(1) << 2 * TB << 0;
        QTest::newRow("half of 2 TB") << TB << 2 * TB << 500000;
        QTest::newRow("all but a byte of 2 TB") << 2 * TB - 1 << 2 * TB << 999999;
        QTest::newRow("all of 2 TB") << 2 * TB << 2 * TB << 999999;
        QTest::newRow("all but a byte of 16 TB") << 16 * TB - 1 << 16 * TB << 999999;
        QTest::newRow("a third of 16 TB") << 16 * TB / 3 << 16 * TB << 333333;
        QTest::newRow("more than listed") << 3 * TB << 2 * TB << 999999;
        QTest::newRow("empty card") << qint64(5) << qint64(0) << 0;
    }
    void scaled()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, value);
        QCOMPARE(CardMeter::scaled(done, total), value);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 s";
        QTest::newRow("under a minute") << qint64(59) << "59 s";
        QTest::newRow("a minute") << qint64(60) << "1 min";
        QTest::newRow("minutes round up") << qint64(61) << "2 min";
        QTest::newRow("just under an hour") << qint64(3599) << "1 h 0 min";
        QTest::newRow("hours") << qint64(5400) << "1 h 30 min";
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(CardMeter::durationText(seconds), text);
    }

    // A 2 TB card copied and read back at 100 MB/s on the job's clock: the bar moves with the bytes, stays below
    // its end until the summary, and the text gives size, speed and time left once the first seconds are over.
    void twoTerabyteCard()
    {
        FakeJob job;
        CardMeter meter(1, recorder(), job.state, 2 * TB);
        meter.beginFile("/card/CLIP.MOV");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text, QString("Copying /card/CLIP.MOV — 0 bytes of 2.0 TB"));
        // 200 MB of work a second: each byte is written and read back, so the card moves 100 MB/s.
        for (qint64 step = 1; step <= 2 * 2 * TB / (200 * MB); ++step) {
            job.now += 1000;
            QVERIFY(meter.advance(200 * MB));
        }
        int previous = 0;
        for (const Report& report : qAsConst(reports)) {
            QCOMPARE(report.to, CardMeter::progressScale);
            QVERIFY(report.value >= previous && report.value < report.to);
            previous = report.value;
        }
        QCOMPARE(reports.last().value, CardMeter::progressScale - 1);
        const Report& half = reports[reports.size() / 2];
        QCOMPARE(half.value, 500000);
        QCOMPARE(half.text, QString("Copying /card/CLIP.MOV — 1.0 TB of 2.0 TB, 100.0 MB/s, 2 h 47 min left"));
        // The first bytes came after one second: speed and time left from three seconds of data on.
        QCOMPARE(reports[3].text, QString("Copying /card/CLIP.MOV — 300.0 MB of 2.0 TB"));
        QCOMPARE(reports[4].text, QString("Copying /card/CLIP.MOV — 400.0 MB of 2.0 TB, 100.0 MB/s, 5 h 34 min left"));

        meter.finish("Copied 1/1 videos and 0/0 photos.", {1, 0, 1, 0, 0, 0, {}}, Outcome::Done);
        QCOMPARE(reports.last().outcome, Outcome::Done);
        QCOMPARE(reports.last().value, 1);
        QCOMPARE(reports.last().to, 1);
        QCOMPARE(job.state->percent(), 100);
    }

    // The job's time left is its slowest card's, from each card's speed over the last seconds; unknown while a
    // card with bytes to go has not moved in that time.
    void timeLeft_data()
    {
        QTest::addColumn<qint64>("fastPerSecond"); // work (written plus read back) per second
        QTest::addColumn<qint64>("slowPerSecond");
        QTest::addColumn<qint64>("left");
        // 200 GB of work per card, 10 s done: what the slower card has left at its speed.
        QTest::newRow("slow card decides") << 400 * MB << 100 * MB << qint64(1990);
        QTest::newRow("equal cards") << 200 * MB << 200 * MB << qint64(990);
        QTest::newRow("one card stalled") << 200 * MB << qint64(0) << qint64(-1);
    }
    void timeLeft()
    {
        QFETCH(qint64, fastPerSecond);
        QFETCH(qint64, slowPerSecond);
        QFETCH(qint64, left);
        FakeJob job;
        job.state->addCard(1, 100 * 1000 * MB);
        job.state->addCard(2, 100 * 1000 * MB);
        for (int second = 1; second <= 10; ++second) {
            job.now += 1000;
            job.state->advance(1, fastPerSecond);
            job.state->advance(2, slowPerSecond);
        }
        QCOMPARE(job.state->figures(1).secondsLeft, left);
        QCOMPARE(job.state->figures(2).secondsLeft, left);
        QCOMPARE(job.state->figures(1).bytesPerSecond, fastPerSecond / 2);
    }

    // Reports that only move the bar, and files copied, come at most every tenth of a second; what is not done at
    // once. The outcome decides, never the wording.
    void reportsAreThinned()
    {
        FakeJob job;
        CardMeter meter(2, recorder(), job.state, 1000);
        meter.beginFile("/card/a.JPG");
        meter.advance(10);
        meter.report("Copied /card/a.JPG correctly.", Outcome::Done);
        meter.report("Error in the wording of a success", Outcome::Done);
        meter.beginFile("/card/b.JPG");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].outcome, Outcome::Running);
        meter.report("Error: Could not copy /card/b.JPG.", Outcome::Failed);
        meter.report("File size for /card/b.JPG doesn't match after copy.", Outcome::Partial);
        QCOMPARE(reports.size(), 3);
        QCOMPARE(reports[1].outcome, Outcome::Failed);
        QCOMPARE(reports[2].outcome, Outcome::Partial);
        QCOMPARE(reports[1].text, QString("Error: Could not copy /card/b.JPG."));
        QCOMPARE(reports[1].value, CardMeter::scaled(5, 1000));
        job.now += CardMeter::minReportMs - 1;
        meter.advance(10);
        QCOMPARE(reports.size(), 3);
        job.now += 1;
        meter.advance(10);
        QCOMPARE(reports.size(), 4);
        QCOMPARE(reports[3].text, QString("Copying /card/b.JPG — 15 bytes of 1.0 kB"));
    }

    // A card's copies are written on one thread and read back on another: its bar, taken as the reports go out,
    // never goes back, whichever thread reports.
    void twoThreadsNeverGoBack()
    {
        std::atomic<qint64> clock{0};
        // Each reading of the clock is a report's worth later, so that no report is thinned out.
        const auto job = std::make_shared<CopyJobState>([&] { return clock.fetch_add(CardMeter::minReportMs); });
        QMutex mutex;
        QList<int> values;
        constexpr int steps = 20000;
        CardMeter meter(
            1,
            [&](int, int, int value, const QString&, Outcome) {
                QMutexLocker locker(&mutex);
                values << value;
            },
            job, 2 * steps);
        meter.beginFile("/card/a.MOV");
        const auto advance = [&] {
            for (int i = 0; i < steps / 2; ++i)
                meter.advance(1);
        };
        std::thread writer(advance), checker(advance);
        writer.join();
        checker.join();
        QCOMPARE(values.size(), 1 + steps);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] >= values[i - 1],
                     qPrintable(QString("report %1: %2 after %3").arg(i).arg(values[i]).arg(values[i - 1])));
    }

    // Cancel reaches every card of the job through its blocks; the job's percent goes with the reports, once per
    // change.
    void cancelAndPercent()
    {
        FakeJob job;
        QList<int> percents;
        CardMeter one(1, recorder(), job.state, 100, [&](int percent) { percents << percent; });
        CardMeter two(2, recorder(), job.state, 300, [&](int percent) { percents << percent; });
        one.beginFile("/card1/a.MOV");
        two.beginFile("/card2/a.MOV");
        QVERIFY(one.blocks()(200)); // card 1 written and read back, too soon after its last report to tell
        job.now += 1000;
        QVERIFY(two.blocks()(200)); // half the job's work
        job.state->cancel();
        QVERIFY(!two.blocks()(10));
        QVERIFY(one.isCancelled());
        QCOMPARE(percents, (QList<int>{0, 50}));
    }
};

MAROVEX_TEST_MAIN(TestCardMeter)
#include "tst_cardmeter.moc"
