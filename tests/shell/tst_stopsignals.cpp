#include "stopsignals.h"
#include "testenv.h"

#include <QSignalSpy>

#include <csignal>

namespace {

void markerHandler(int)
{
}

} // namespace

// What the whole application does on each signal is in tests/app/tst_stopsignals.cpp; here the
// watcher's own promises to whoever owns it.
class TestStopSignals : public QObject {
    Q_OBJECT
private slots:
    void signalBecomesRequest_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void signalBecomesRequest()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        struct sigaction marker = {};
        marker.sa_handler = markerHandler;
        struct sigaction before = {};
        QCOMPARE(::sigaction(signalNumber, &marker, &before), 0);
        {
            StopSignalWatcher watcher;
            QVERIFY(watcher.isActive());
            QSignalSpy spy(&watcher, &StopSignalWatcher::stopRequested);
            // Twice before the event loop runs: neither is lost, and the process lives on.
            QCOMPARE(::raise(signalNumber), 0);
            QCOMPARE(::raise(signalNumber), 0);
            QTRY_COMPARE(spy.count(), 2);
            QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
            QCOMPARE(spy.at(1).at(0).toInt(), signalNumber);
            QCOMPARE(StopSignalWatcher::signalName(signalNumber), name);

            // Only one watcher at a time: a second one leaves the first in charge.
            StopSignalWatcher second;
            QVERIFY(!second.isActive());
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(signalNumber, &before, &after), 0);
        QVERIFY(after.sa_handler == markerHandler);
    }
};

MAROVEX_TEST_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
