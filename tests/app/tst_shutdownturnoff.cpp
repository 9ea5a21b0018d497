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

// Child side: a whole run of the entry function that records the port named in
// MAROVEX_TEST_PORT and closes the window at once, so the shutdown turns it off.
int childMain(int, char** argv)
{
    char* args[] = {argv[0], nullptr};
    if (qEnvironmentVariableIsSet("MAROVEX_TEST_SHORT_TIMEOUTS"))
        PMVXComms::setDefaultReadTimeouts(200, 400);
    const QString port = qEnvironmentVariable("MAROVEX_TEST_PORT");
    return runApplication(1, args, [port](QQmlApplicationEngine& engine, AppController& controller) {
        controller.setPort(port);
        QQuickWindow* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (window)
            QTimer::singleShot(0, window, &QWindow::close);
        else
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
testenv::ChildEntry child(childMain);

} // namespace

class TestShutdownTurnOff : public QObject {
    Q_OBJECT
    QTemporaryDir root;

    QString supportFolder() const { return root.path() + "/home/.local/share/Marovex 360"; }

    // Runs the application once with the port recorded; returns its log without time stamps.
    QStringList runWithPort(const QString& port, bool shortTimeouts)
    {
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        env.insert("MAROVEX_TEST_PORT", port);
        if (shortTimeouts)
            env.insert("MAROVEX_TEST_SHORT_TIMEOUTS", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        if (!proc.waitForFinished(120000)) {
            proc.kill();
            proc.waitForFinished();
        }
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
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(supportFolder()));
    }

    void recordedPortIsTurnedOff_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("controller answers") << QStringList{} << "Info: \"Success. Controller is off\"";
        QTest::newRow("controller silent") << QStringList{"--fault", "silent=PMVXOFF"}
                                           << "Warning: \"Error turning off: Communication error. Please try again.\"";
    }
    void recordedPortIsTurnedOff()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, outcome);
        Simulator simulator(faults);
        QVERIFY(simulator.start());
        {
            QSettings ini(supportFolder() + "/Marovex360.ini", QSettings::IniFormat);
            ini.setValue("SerialPorts", simulator.device());
        }

        const QStringList log = runWithPort(simulator.device(), !faults.isEmpty());
        QVERIFY2(simulator.waitForReceived("$PMVXOFF"), qPrintable(simulator.received().join('\n')));

        const int shutting = log.indexOf("Info: Shutting down camera ...");
        const int turning = log.indexOf("Info: \"Turning off ...\"", shutting);
        const int result = log.indexOf(outcome, turning);
        const int down = log.indexOf("Info: Camera shut down", result);
        const int end = log.indexOf("Info: Application end", down);
        QVERIFY2(shutting >= 0 && turning > shutting && result > turning && down > result && end > down,
                 qPrintable(log.join('\n')));
        QVERIFY(!log.contains("Info: No camera connected"));
    }
};

MAROVEX_TEST_MAIN(TestShutdownTurnOff)
#include "tst_shutdownturnoff.moc"
