/*
 * Puts a ControllerClock through two data-driven tests, each reading its rows from the function of
 * the same name ending in _data. The first fills the field from the controller, the computer or
 * typing, moves a replaced time source forward, calls tick() once and compares the text, its
 * source and the running state. The second types texts over a running controller time and checks
 * which ones raise the hint. No real time passes, so the results don't depend on the machine's
 * speed.
 */
#include "controllerclock.h"

#include <QtTest>

namespace {

// Compared word for word with problem(), so a change to the hint's wording has to be made here as
// well.
const QString dateProblem =
    QStringLiteral("Enter the date as yyyy-MM-dd hh:mm:ss, or leave the field empty for the computer's current time.");

} // namespace

class TestControllerClock : public QObject {
    Q_OBJECT

private slots:
    // What the field shows and Save sends after the user spent a while on the tab: the controller's or the
    // computer's time runs on by the whole seconds passed, a typed one and a controller's text that is no time
    // stand still.
    void runsOn_data()
    {
        QTest::addColumn<QString>("shown"); // "controller", "computer" or "typed"
        QTest::addColumn<QString>("value"); // the controller's time, or the typed one
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("running");
        // The computer's clock stands at 2026-06-01 10:00:00.700 when the field is filled.
        QTest::newRow("controller, 20 s") << "controller"
                                          << "2026-01-01 00:00:00" << 20400 << "2026-01-01 00:00:20"
                                          << "Controller time" << true;
        // Elapsed time counts from the moment the field was filled, not from the computer's second
        // boundaries: 10:00:00.700 plus 999 ms is 10:00:01.699, yet the controller's time doesn't
        // move.
        QTest::newRow("controller, at once") << "controller"
                                             << "2026-01-01 00:00:00" << 999 << "2026-01-01 00:00:00"
                                             << "Controller time" << true;
        QTest::newRow("controller, past midnight and a year") << "controller"
                                                              << "2026-12-31 23:59:50" << 15000 << "2027-01-01 00:00:05"
                                                              << "Controller time" << true;
        // Text that can't be read as a time is kept as it stands and reported as typed, although
        // it came from the controller.
        QTest::newRow("controller, no time") << "controller"
                                             << "not set" << 20000 << "not set"
                                             << "Typed time" << false;
        QTest::newRow("controller, nothing") << "controller"
                                             << "" << 20000 << ""
                                             << "" << false;
        // From the computer's current second: 0.5 s later its clock turned to 10:00:01.
        QTest::newRow("now, half a second") << "computer"
                                            << "" << 500 << "2026-06-01 10:00:01"
                                            << "Computer time" << true;
        QTest::newRow("now, a minute") << "computer"
                                       << "" << 60000 << "2026-06-01 10:01:00"
                                       << "Computer time" << true;
        QTest::newRow("typed after Connect") << "typed"
                                             << "2026-12-18 12:00:00" << 20000 << "2026-12-18 12:00:00"
                                             << "Typed time" << false;
        QTest::newRow("emptied after Connect") << "typed"
                                               << "" << 20000 << ""
                                               << "" << false;
    }

    void runsOn()
    {
        QFETCH(QString, shown);
        QFETCH(QString, value);
        QFETCH(int, elapsedMs);
        QFETCH(QString, sent);
        QFETCH(QString, source);
        QFETCH(bool, running);

        // The 700 ms matter for the computer's time: 500 ms later the clock reads 10:00:01.200, so
        // the shown second turns after only half a second.
        QDateTime current(QDate(2026, 6, 1), QTime(10, 0, 0, 700));
        ControllerClock clock;
        // The lambda holds a reference, so changing current moves the time the clock sees. It is
        // installed before the field is filled, so that the start and the tick read the same
        // source.
        clock.setNow([&current] { return current; });
        if (shown == "computer") {
            clock.showComputerTime();
        } else {
            // Typed rows start from a running controller time, which shows that setText() stops
            // it, even with an empty text.
            clock.showControllerTime(shown == "controller" ? value : QStringLiteral("2026-01-01 00:00:00"));
            if (shown == "typed")
                clock.setText(value);
        }
        QCOMPARE(clock.running(), running);
        const QString before = clock.text();
        // Created after the field is filled, so only changes made by the tick count. A jump of 20
        // s still gives one signal.
        QSignalSpy changes(&clock, &ControllerClock::textChanged);
        current = current.addMSecs(elapsedMs);
        clock.tick();
        QCOMPARE(clock.text(), sent);
        // The field's binding hears of every new second.
        QCOMPARE(changes.count(), before == sent ? 0 : 1);
        QCOMPARE(clock.textToSend(), sent);
        QCOMPARE(clock.source(), source);
        QCOMPARE(clock.running(), running);
    }

    // The typed time the controller's clock can take; any other text keeps Save waiting with the hint.
    void typedTime_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty: the computer's time") << "" << true;
        QTest::newRow("valid") << "2026-12-18 12:00:00" << true;
        QTest::newRow("text") << "tomorrow" << false;
        QTest::newRow("no seconds") << "2026-12-18 12:00" << false;
        // The format is strict: month and day need two digits, and the trailing blank below is not
        // trimmed away.
        QTest::newRow("single-digit month") << "2026-2-18 12:00:00" << false;
        // Correct in form, but refused because the calendar has no such day.
        QTest::newRow("30 February") << "2026-02-30 10:00:00" << false;
        QTest::newRow("hour 25") << "2026-12-18 25:00:00" << false;
        QTest::newRow("trailing blank") << "2026-12-18 12:00:00 " << false;
        QTest::newRow("first second of 1970") << "1970-01-01 00:00:00" << true;
        QTest::newRow("before 1970") << "1969-12-31 23:59:59" << false;
        QTest::newRow("last second of 2105") << "2105-12-31 23:59:59" << true;
        QTest::newRow("beyond the clock") << "2106-01-01 00:00:00" << false;
    }

    void typedTime()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        ControllerClock clock;
        clock.showControllerTime(QStringLiteral("2026-01-01 00:00:00"));
        clock.setText(typed);
        QVERIFY(!clock.running());
        QCOMPARE(clock.problem(), accepted ? QString() : dateProblem);
        // An empty text raises no problem and yet parses to an invalid time, so a caller can't use
        // parse() alone to decide whether the field is acceptable.
        QCOMPARE(ControllerClock::parse(typed).isValid(), accepted && !typed.isEmpty());
        // Refused text comes back unchanged too; only problem() tells it apart from a usable one.
        QCOMPARE(clock.textToSend(), typed);
    }
};

QTEST_GUILESS_MAIN(TestControllerClock)
#include "tst_controllerclock.moc"
