/*
 * Checks that closing the application turns off a controller that has answered and leaves other
 * ports alone. The test executable plays two parts: the test process starts a simulator and
 * launches itself again, and that child runs the real entry function, selects the simulator's port
 * and closes the window. What happened is judged from two sides, the order of lines in the
 * application's log and the requests the simulator received. The INI file naming the port must be
 * on disk before the child starts.
 */
#include "app.h"
#include "appcontroller.h"
#include "pmvxcomms.h"

#include "simulator.h"
#include "testenv.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Child side: a whole run of the entry function that selects the port named in
// MAROVEX_TEST_PORT, with MAROVEX_TEST_READ set reads the settings on it first, and then
// closes the window, so the shutdown decides whether to turn it off.
int childMain(int, char** argv)
{
    // Only the program name is passed on, so the argument that marks the child never reaches the
    // application.
    char* args[] = {argv[0], nullptr};
    // Set before the application runs. A device that stays silent makes reads last until they time
    // out, so the rows with faults ask for short limits.
    if (qEnvironmentVariableIsSet("MAROVEX_TEST_SHORT_TIMEOUTS"))
        PMVXComms::setDefaultReadTimeouts(200, 400);
    const QString port = qEnvironmentVariable("MAROVEX_TEST_PORT");
    const bool readFirst = qEnvironmentVariableIsSet("MAROVEX_TEST_READ");
    return runApplication(1, args, [port, readFirst](QQmlApplicationEngine& engine, AppController& controller) {
        controller.setPort(port);
        QQuickWindow* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        // Without a window there is nothing to close, so quitting ends the run instead of leaving
        // the parent to wait for its timeout.
        const auto close = [window] {
            if (window)
                window->close();
            else
                QCoreApplication::quit();
        };
        if (!readFirst) {
            // The timer fires from the event loop, so the window is not closed inside this
            // callback.
            QTimer::singleShot(0, qApp, close);
            return;
        }
        // Connected before the read is requested, so that no progress report can be missed. The
        // window closes once the value reaches the upper end.
        QObject::connect(&controller, &AppController::updateCameraSettingsProgress, qApp,
                         [close](const QVariant&, const QVariant& to, const QVariant& value, const QVariant&) {
                             if (value.toInt() >= to.toInt())
                                 close();
                         });
        controller.readCameraSettings(port);
    });
}
// A namespace-scope object is constructed before main, in time for this executable to act as the
// child.
testenv::ChildEntry child(childMain);

} // namespace

class TestShutdownTurnOff : public QObject {
    Q_OBJECT
    QTemporaryDir root;

    // Has to match the folder the child derives from its environment, or the INI file and the log
    // would not be found.
    QString supportFolder() const { return root.path() + "/home/.local/share/Marovex 360"; }

    // Runs the application once with the port selected; returns its log without time stamps.
    QStringList runWithPort(const QString& port, bool readFirst, bool shortTimeouts)
    {
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        env.insert("MAROVEX_TEST_PORT", port);
        if (readFirst)
            env.insert("MAROVEX_TEST_READ", "1");
        if (shortTimeouts)
            env.insert("MAROVEX_TEST_SHORT_TIMEOUTS", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        // A child that hangs is killed, and the second wait lets its exit status arrive; the check
        // below then fails.
        if (!proc.waitForFinished(120000)) {
            proc.kill();
            proc.waitForFinished();
        }
        // QVERIFY leaves its function with a plain return, which a function returning a list
        // cannot contain. The lambda gives it a void function to leave, so a failure is recorded
        // and the log is still read.
        [&] { QVERIFY(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0); }();
        QStringList log;
        QFile file(supportFolder() + "/Marovex360.log");
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QString& line : QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts))
                log << line.mid(24); // after "yyyy-MM-dd hh:mm:ss.zzz "
        }
        return log;
    }

private slots:
    void init()
    {
        // Takes the root folder away as well; mkpath makes it again along with the support folder.
        // This happens before each data row.
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(supportFolder()));
    }

    void turnedOffOnlyWhereAControllerAnswered_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QString>("outcome"); // empty: the port is never sent the off request
        QTest::newRow("controller answered, then off")
            << QStringList{} << true << "Info: \"Success. Controller is off\"";
        // The reads are answered and only the off request is not, so turning off is attempted and
        // ends in a warning.
        QTest::newRow("controller answered, off unanswered")
            << QStringList{"--fault", "silent=PMVXOFF"} << true
            << "Warning: \"Error turning off: Communication error. Please try again.\"";
        // An adapter selected at start (any FTDI device) is left alone when no job talked to it.
        QTest::newRow("selected only") << QStringList{} << false << QString();
        QTest::newRow("device that never answered") << QStringList{"--fault", "silent=ALL"} << true << QString();
    }
    void turnedOffOnlyWhereAControllerAnswered()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, readFirst);
        QFETCH(QString, outcome);
        Simulator simulator(faults);
        QVERIFY(simulator.start());
        {
            // The braces matter: QSettings writes the file when it is destroyed, which must happen
            // before the child starts.
            QSettings ini(supportFolder() + "/Marovex360.ini", QSettings::IniFormat);
            ini.setValue("SerialPorts", simulator.device());
        }

        const QStringList log = runWithPort(simulator.device(), readFirst, !faults.isEmpty());
        const int shutting = log.indexOf("Info: Shutting down camera ...");
        if (outcome.isEmpty()) {
            // Each search begins at the previous hit. One that fails gives -1, which the combined
            // check rejects.
            const int none = log.indexOf("Info: No camera connected", shutting);
            const int end = log.indexOf("Info: Application end", none);
            QVERIFY2(shutting >= 0 && none > shutting && end > none, qPrintable(log.join('\n')));
            QVERIFY(!log.contains("Info: \"Turning off ...\""));
            QVERIFY2(!simulator.received().join('\n').contains("$PMVXOFF"),
                     qPrintable(simulator.received().join('\n')));
            // Tells the two rows apart: the silent device was sent read requests, the port that
            // was only selected received nothing at all.
            QCOMPARE(simulator.received().isEmpty(), !readFirst);
            return;
        }
        QVERIFY2(simulator.waitForReceived("$PMVXOFF"), qPrintable(simulator.received().join('\n')));
        const int turning = log.indexOf("Info: \"Turning off ...\"", shutting);
        const int result = log.indexOf(outcome, turning);
        const int down = log.indexOf("Info: Camera shut down", result);
        const int end = log.indexOf("Info: Application end", down);
        // The positions must rise strictly. "Camera shut down" is expected after a failed attempt
        // too, as the row with the unanswered off request also passes through here.
        QVERIFY2(shutting >= 0 && turning > shutting && result > turning && down > result && end > down,
                 qPrintable(log.join('\n')));
        QVERIFY(!log.contains("Info: No camera connected"));
    }
};

MAROVEX_TEST_MAIN(TestShutdownTurnOff)
#include "tst_shutdownturnoff.moc"
