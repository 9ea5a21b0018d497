// The simulated controller's own contract, which the link, task and window tests build on:
// it goes away with its caller and cleans up its device link.

#include "simulator.h"
#include "testenv.h"

#include <QFileInfo>
#include <QProcess>

// Used by the tests that start the simulator as a bare process, to control its stdin and its
// arguments themselves.
static const QString program = QStringLiteral(MAROVEX_BIN_DIR "/pmvxsim");

class TestSimulator : public QObject {
    Q_OBJECT
private slots:
    void linkRemovedOnStop();
    void exitsWithItsCaller();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
};

void TestSimulator::linkRemovedOnStop()
{
    Simulator sim;
    QVERIFY(sim.start());
    const QFileInfo link(sim.device());
    QVERIFY(link.isSymLink());
    QVERIFY(link.symLinkTarget().startsWith("/dev/pts/"));
    // Kept before stop(), so the last check does not depend on what device() returns for a stopped
    // simulator.
    const QString path = sim.device();
    sim.stop();
    // Asks for the link itself: exists() follows links and would report false for a dangling one
    // that was left behind.
    QVERIFY(!QFileInfo(path).isSymLink());
}

// A test that dies closes the simulator's stdin; the simulator must not outlive it.
void TestSimulator::exitsWithItsCaller()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tty");
    QProcess process;
    process.start(program, {"--link", path});
    QVERIFY(process.waitForReadyRead(5000));
    QCOMPARE(process.readLine(), ("READY " + path + "\n").toUtf8());
    // Closing the write channel gives the simulator the end of file on stdin that it would see if
    // its caller had died, while the test lives on to watch it.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
    // Rules out a crash, which would also end the process.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo(path).isSymLink());
}

void TestSimulator::rejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no link") << QStringList{};
    QTest::newRow("unknown fault") << QStringList{"--link", "x", "--fault", "explode"};
    QTest::newRow("settings count") << QStringList{"--link", "x", "--settings", "1,2,3"};
    QTest::newRow("missing value") << QStringList{"--link"};
    QTest::newRow("bad number") << QStringList{"--link", "x", "--generate", "many"};
    QTest::newRow("event of no kind") << QStringList{"--link", "x", "--event", "x@5"};
    QTest::newRow("event without a time") << QStringList{"--link", "x", "--event", "v@soon"};
    QTest::newRow("event with an unknown option") << QStringList{"--link", "x", "--event", "p@5:loud"};
}

void TestSimulator::rejectsBadOptions()
{
    QFETCH(QStringList, args);
    QProcess process;
    process.start(program, args);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);
    // Without any output there was no READY line either, so a caller waiting for it cannot take
    // the refused start for a running simulator.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().contains("usage: pmvxsim"));
}

MAROVEX_TEST_MAIN(TestSimulator)
#include "tst_simulator.moc"
