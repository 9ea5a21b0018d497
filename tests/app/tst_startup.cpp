/*
 * Runs the application from start to shutdown in separate processes and checks the exit code, the
 * printed report and the log each run leaves. For most cases start() launches this same test
 * binary with testenv::childArgument; childMain then runs the application and prints NAME=value
 * lines, which the parent gathers with the log in a Run. programOpensItsWindow launches the
 * installed program instead and follows its log while it runs. Parent and child meet only through
 * the environment, the output and the files below root, which init() empties before each case.
 */
#include "app.h"
#include "appcontroller.h"

#include "testenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Child side: one whole run of the entry function, in a fresh process so that
// the environment, the path caches and the GUI application start clean.
// MAROVEX_TEST_MODE picks what happens before the window is closed.
int childMain(int, char** argv)
{
    // Only the program name is passed on, so the argument that selected the child side does not
    // reach the application. The null entry ends the array, as argv requires.
    char* args[] = {argv[0], nullptr};
    const QByteArray mode = qgetenv("MAROVEX_TEST_MODE");
    return runApplication(1, args, [mode](QQmlApplicationEngine& engine, AppController& controller) {
        // qgetenv gives the same empty result for an unset and an empty variable, so an unset one
        // is reported by a marker of its own.
        auto env = [](const char* name) {
            return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray("<unset>");
        };
        std::printf("QT_SCALE_FACTOR=%s\n", env("QT_SCALE_FACTOR").constData());
        std::printf("QT_AUTO_SCREEN_SCALE_FACTOR=%s\n", env("QT_AUTO_SCREEN_SCALE_FACTOR").constData());
        std::printf("HighDpiScaling=%d\n", int(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling)));
        std::printf("Version=%s\n", qPrintable(controller.getVersion().toString()));
        std::printf("ApplicationName=%s\n", qPrintable(QCoreApplication::applicationName()));
        std::printf("ApplicationVersion=%s\n", qPrintable(QCoreApplication::applicationVersion()));

        QQuickWindow* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        // value(0) gives null when the scene produced no root object, so this prints 0 then, and
        // also when the controller holds a different window.
        std::printf("Window=%d\n", int(window != nullptr && controller.appWindow == window));
        // Standard output is a pipe here and so fully buffered; flushing now gets the report to
        // the parent even if the run crashes later.
        std::fflush(stdout);
        if (mode == "port")
            controller.setPort(QStringLiteral("marovex-test-no-such-port"));
        if (mode == "worker") {
            // Held until the event loop has ended, so it is surely still running when the window
            // is gone; the pause only gives a shutdown that does not wait the time to run ahead
            // (a slow machine cannot make the test fail). It calls back into the controller at its end.
            auto loopEnded = std::make_shared<QSemaphore>();
            // Connected before the job is started, and a semaphore remembers its release, so the
            // job cannot miss the signal. The shared pointer keeps the semaphore alive until both
            // lambdas are gone.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [loopEnded] { loopEnded->release(); });
            // The job holds the controller by reference, so the run has to wait for the global
            // thread pool before the controller is destroyed.
            QtConcurrent::run(QThreadPool::globalInstance(), [&controller, loopEnded] {
                loopEnded->acquire();
                QThread::msleep(300);
                controller.recvDataMessage(QStringLiteral("late status"));
                qInfo() << "Slow job finished";
            });
        }
        if (window) // without one the run must end by itself
            QTimer::singleShot(0, window, &QWindow::close);
    });
}
// Constructed during static initialisation, so the entry is in place before main starts.
testenv::ChildEntry child(childMain);

// What one child run left behind. The defaults describe a failed run, so a Run that was not filled
// in cannot pass for a clean exit.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QMap<QString, QString> report;
    QStringList log; // without timestamps
    // The child's standard error, shown as the reason when a check on the run fails.
    QString errors;
};

// The labels in the order the log must show them. The order and the number matter:
// firstStartAndShutdown expects label i on log line i + 1, and the last label on the line whose
// index is the size of this list.
const QStringList environmentLabels = {
    "AppName:",
    "AppVersion:",
    "AppExecutable:",
    "AppDirectory:",
    "WorkingDirectory:",
    "CpuArchitecture:",
    "KernelType:",
    "KernelVersion:",
    "OperatingSystem:",
    "PhysicalSizeHeight:",
    "PhysicalDpi:",
    "LogicalDpi:",
    "SizeHeight:",
    "GeometryHeight:",
    "AvailableSizeHeight:",
    "AvailableGeometryHeight:",
    "AvailableVirtualGeometryHeight:",
    "AvailableVirtualSizeHeight:",
    "VirtualGeometryHeight:",
    "VirtualSizeHeight:",
    "CalculatedScaleFactor:",
    "SettingsScaleFactor:",
    "ScaleFactor:",
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir root;

    // Has to be the folder the child works out from its own environment; otherwise a prepared ini
    // file would go unread and the log would seem to be missing.
    QString supportFolder() const { return root.path() + "/home/.local/share/Marovex 360"; }
    QString iniPath() const { return supportFolder() + "/Marovex360.ini"; }
    QString logPath() const { return supportFolder() + "/Marovex360.log"; }

    // Runs childMain in the given mode and blocks until it has ended. An empty inheritedScale
    // leaves QT_SCALE_FACTOR unset in the child, and an empty importPath leaves the QML import
    // path as it was.
    Run start(const QByteArray& mode, const QString& inheritedScale = QString(), const QString& importPath = QString())
    {
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        if (!importPath.isEmpty())
            env.insert(QStringLiteral("QML2_IMPORT_PATH"), importPath);
        // Scale variables from the desktop the tests run on would change the expected values, so
        // only the one a case asks for gets through.
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
        if (!inheritedScale.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), inheritedScale);
        env.insert(QStringLiteral("MAROVEX_TEST_MODE"), QString::fromLatin1(mode));
        // With the offscreen platform and the software renderer the child needs neither a display
        // nor a graphics driver.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));

        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        Run run;
        // After two minutes the child is killed. Its exit status is then CrashExit, which fails
        // the callers' check for a normal exit.
        if (!proc.waitForFinished(120000)) {
            proc.kill();
            proc.waitForFinished();
        }
        run.exitCode = proc.exitCode();
        run.status = proc.exitStatus();
        run.errors = QString::fromLocal8Bit(proc.readAllStandardError());
        for (const QString& line : QString::fromLocal8Bit(proc.readAllStandardOutput()).split('\n')) {
            // Splits at the first equals sign, so a value may hold more of them:
            // "QT_SCALE_FACTOR=1.75" has it at 15 and gives the value "1.75". Lines without a name
            // in front are skipped.
            const int eq = line.indexOf('=');
            if (eq > 0)
                run.report.insert(line.left(eq), line.mid(eq + 1));
        }
        // Read only after the process has ended, so the log is complete. If the file cannot be
        // opened, run.log stays empty.
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // The time stamp takes 10 + 1 + 12 + 1 = 24 characters, so "2026-01-01 00:00:00.000
            // Info: previous run" becomes "Info: previous run".
            for (const QString& line : QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts))
                run.log << line.mid(24); // "yyyy-MM-dd hh:mm:ss.zzz "
        }
        return run;
    }

    // Matches a whole line, not a part of one, and gives -1 when there is none. A -1 handed on as
    // from starts the search at the last line, so chained results still have to be compared with
    // each other.
    static int indexOf(const QStringList& log, const QString& line, int from = 0) { return log.indexOf(line, from); }

    // Also called while the program is still writing: a log that does not exist yet gives an empty
    // list, and a half-written last line simply does not match until a later call.
    QStringList logLines() const
    {
        QStringList lines;
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QString& line : QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts))
                lines << line.mid(24); // "yyyy-MM-dd hh:mm:ss.zzz "
        }
        return lines;
    }

private slots:
    void init()
    {
        // This removes the root folder itself as well, so it has to be made again. Qt Test calls
        // init before every test function and every data row.
        QDir(root.path()).removeRecursively();
        QDir().mkpath(root.path());
    }

    void firstStartAndShutdown()
    {
        // A log left from an earlier run must be gone.
        QVERIFY(QDir().mkpath(supportFolder()));
        {
            // The braces close the file, which writes it out, before the child opens the same
            // path.
            QFile old(logPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("2026-01-01 00:00:00.000 Info: previous run\n");
        }

        const Run run = start("close");
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.report.value("Window"), QStringLiteral("1"));
        QCOMPARE(run.report.value("Version"), QStringLiteral("1.8.0"));
        QCOMPARE(run.report.value("ApplicationName"), QStringLiteral("Marovex 360"));
        QCOMPARE(run.report.value("ApplicationVersion"), QStringLiteral("1.8.0"));

        const QStringList& log = run.log;
        QVERIFY2(!log.isEmpty(), qPrintable(run.errors));
        QVERIFY(!log.contains("Info: previous run"));
        QCOMPARE(log.first(), QStringLiteral("Info: Application start"));
        // Makes the indexing below valid: with 23 labels the highest index read is 23, which needs
        // at least 24 lines.
        QVERIFY(log.size() > environmentLabels.size());
        for (int i = 0; i < environmentLabels.size(); ++i)
            QVERIFY2(log[i + 1].startsWith("Info: " + environmentLabels[i] + ' '), qPrintable(log[i + 1]));
        // The folder is resolved before the environment is logged.
        const QString binDir = QCoreApplication::applicationDirPath();
        // The child is this same executable, so the parent's own paths are the expected ones. The
        // quotes come from the way Qt's debug stream prints strings.
        QCOMPARE(log[3], "Info: AppExecutable: \"" + QCoreApplication::applicationFilePath() + '"');
        QCOMPARE(log[4], "Info: AppDirectory: \"" + binDir + '"');
        // The child inherits this process's working directory, which may be elsewhere, so the run
        // must have moved to the program's folder before it logs this.
        QCOMPARE(log[5], "Info: WorkingDirectory: \"" + binDir + '"');
        QCOMPARE(log[environmentLabels.size()], QStringLiteral("Info: ScaleFactor: 1"));
        // The second folder update happens once the handler is in place.
        QVERIFY(indexOf(log, "Info: Updating App path") > environmentLabels.size());

        const int shutting = indexOf(log, "Info: Shutting down camera ...");
        const int none = indexOf(log, "Info: No camera connected");
        const int end = indexOf(log, "Info: Application end");
        // The three lines must follow each other directly. Asking for shutting to lie after the
        // environment block also rules out -1.
        QVERIFY2(shutting > environmentLabels.size() && none == shutting + 1 && end == none + 1,
                 qPrintable(log.join('\n')));
        QVERIFY(!log.contains("Info: Camera shut down"));
    }

    // Each row gives the ini text and the inherited scale, then what the child must find in its
    // environment and write back. An empty iniText means that no ini file exists.
    void displayOptions_data()
    {
        QTest::addColumn<QString>("iniText");
        QTest::addColumn<QString>("inheritedScale");
        QTest::addColumn<QString>("scaleVariable");
        QTest::addColumn<QString>("autoScaleVariable");
        QTest::addColumn<QString>("highDpi");
        QTest::addColumn<QString>("writtenBack"); // EnableAutoScale, EnableScaleFactor, EnableHighDpiScaling

        QTest::newRow("first start") << QString() << QString() << "1"
                                     << "<unset>"
                                     << "1"
                                     << "0 1 1";
        // Scaling is on by default, so the inherited 2 gives way to 1; the next row switches it
        // off and the inherited 1.75 stays.
        QTest::newRow("inherited scale replaced") << QString() << "2"
                                                  << "1"
                                                  << "<unset>"
                                                  << "1"
                                                  << "0 1 1";
        QTest::newRow("scale off keeps inherited") << "EnableScaleFactor=0"
                                                   << "1.75"
                                                   << "1.75"
                                                   << "<unset>"
                                                   << "1"
                                                   << "0 0 1";
        QTest::newRow("scale off, nothing inherited") << "EnableScaleFactor=0" << QString() << "<unset>"
                                                      << "<unset>"
                                                      << "1"
                                                      << "0 0 1";
        // Flags written as words are understood, but come back as digits: false as 0 and true as
        // 1.
        QTest::newRow("values as words") << "EnableScaleFactor=false\nEnableAutoScale=true" << QString() << "<unset>"
                                         << "1"
                                         << "1"
                                         << "1 0 1";
        QTest::newRow("auto scale on") << "EnableAutoScale=1" << QString() << "1"
                                       << "1"
                                       << "1"
                                       << "1 1 1";
        QTest::newRow("high DPI off") << "EnableHighDpiScaling=0" << QString() << "1"
                                      << "<unset>"
                                      << "0"
                                      << "0 1 0";
        // The 2.5 must not reach QT_SCALE_FACTOR, which stays at 1, and the older AppVersion must
        // be replaced by the current one.
        QTest::newRow("settings scale factor only logged") << "ScaleFactor=2.5\nAppVersion=1.7.0" << QString() << "1"
                                                           << "<unset>"
                                                           << "1"
                                                           << "0 1 1";
    }

    void displayOptions()
    {
        QFETCH(QString, iniText);
        QFETCH(QString, inheritedScale);
        QFETCH(QString, scaleVariable);
        QFETCH(QString, autoScaleVariable);
        QFETCH(QString, highDpi);
        QFETCH(QString, writtenBack);

        if (!iniText.isEmpty()) {
            QVERIFY(QDir().mkpath(supportFolder()));
            QFile ini(iniPath());
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
            // QSettings reads the General section as keys without a group, so these are found
            // under their bare names.
            ini.write("[General]\n" + iniText.toUtf8() + '\n');
        }
        // True for the last row only; "EnableScaleFactor=0" does not contain this text.
        const bool scaleFactorInIni = iniText.contains("ScaleFactor=2.5");

        const Run run = start("close", inheritedScale);
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.report.value("QT_SCALE_FACTOR"), scaleVariable);
        QCOMPARE(run.report.value("QT_AUTO_SCREEN_SCALE_FACTOR"), autoScaleVariable);
        QCOMPARE(run.report.value("HighDpiScaling"), highDpi);

        // The window adds the stitch settings and, when it closes, its geometry on its own; start-up
        // writes exactly these five, never "ScaleFactor".
        QSettings ini(iniPath(), QSettings::IniFormat);
        // Anchored at both ends, so only exact names are left out of the comparison:
        // Camera2OffsetX is dropped, while an unknown key such as WindowXY would stay in the list
        // and fail it.
        static const QRegularExpression stitchKey(
            QStringLiteral("^(Serialnumber|OverwriteAngles|RadiansAngles|Camera[123](Yaw|Pitch|Roll|OffsetX|OffsetY)|"
                           "Window(X|Y|Width|Height))$"));
        QStringList keys;
        for (const QString& key : ini.allKeys()) {
            if (!stitchKey.match(key).hasMatch())
                keys << key;
        }
        QStringList expectedKeys = {"AppName", "AppVersion", "EnableAutoScale", "EnableHighDpiScaling",
                                    "EnableScaleFactor"};
        if (scaleFactorInIni)
            expectedKeys << "ScaleFactor";
        // Both lists are sorted because ScaleFactor is appended at the end and the comparison
        // depends on order.
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        // "0 1 1" gives flags[0] = "0" for auto scale, then "1" for the scale factor and "1" for
        // high DPI.
        const QStringList flags = writtenBack.split(' ');
        QCOMPARE(ini.value("EnableAutoScale").toString(), flags[0]);
        QCOMPARE(ini.value("EnableScaleFactor").toString(), flags[1]);
        QCOMPARE(ini.value("EnableHighDpiScaling").toString(), flags[2]);
        QCOMPARE(ini.value("AppVersion").toString(), QStringLiteral("1.8.0"));
        QCOMPARE(ini.value("AppName").toString(), QStringLiteral("Marovex 360"));
        if (scaleFactorInIni) {
            QCOMPARE(ini.value("ScaleFactor").toString(), QStringLiteral("2.5")); // never written back
            // The log shows both numbers: the 2.5 found in the settings, and the 1 that is in
            // effect.
            QVERIFY(run.log.contains("Info: SettingsScaleFactor: 2.5"));
            QVERIFY(run.log.contains("Info: ScaleFactor: 1"));
        }
    }

    // A port that was only selected is not switched off (tst_shutdownturnoff has the other cases).
    void selectedPortIsNotSwitchedOff()
    {
        const Run run = start("port");
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errors));
        const int shutting = indexOf(run.log, "Info: Shutting down camera ...");
        const int none = indexOf(run.log, "Info: No camera connected", shutting);
        const int end = indexOf(run.log, "Info: Application end", none);
        // Only the order counts here; unlike in firstStartAndShutdown, other lines may stand
        // between these three.
        QVERIFY2(shutting >= 0 && none > shutting && end > none, qPrintable(run.log.join('\n')));
        QVERIFY(!run.log.contains("Info: Camera shut down"));
    }

    void closingWhileAWorkerRuns()
    {
        const Run run = start("worker");
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errors));
        const int finished = indexOf(run.log, "Info: Slow job finished");
        const int end = indexOf(run.log, "Info: Application end");
        // The end may be logged only after the job's last line, which shows that shutdown waited
        // for the pool. Without the first condition a job that never finished, at -1, would pass.
        QVERIFY2(finished >= 0 && end > finished, qPrintable(run.log.join('\n')));
    }

    // The installed program as a desktop starts it: its window opens whatever the toolkit's options, and where no
    // OpenGL context can be made (here the offscreen platform) it draws with the software renderer.
    void programOpensItsWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("quickBackend"); // empty: not set
        QTest::addColumn<bool>("softwareFallback");
        QTest::newRow("toolkit style option") << QStringList{"-style", "Fusion"} << "software" << false;
        // Mixes options that Qt takes for itself with a plain file name, which is left over for
        // the program; neither may keep the window from opening.
        QTest::newRow("toolkit options and a file")
            << QStringList{"-reverse", "-platform", "offscreen", "notes.txt"} << "software" << false;
        QTest::newRow("no OpenGL, no renderer chosen") << QStringList() << QString() << true;
    }

    // Does not use start(), which returns only after the process has ended; here the window must
    // be seen in the log first and the program stopped from outside.
    void programOpensItsWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, quickBackend);
        QFETCH(bool, softwareFallback);
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        env.remove(QStringLiteral("MAROVEX_TEST_CHILD"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removed first, so that a value inherited from the test environment cannot stand in for
        // the row that sets none.
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        if (!quickBackend.isEmpty())
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), quickBackend);

        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(MAROVEX_BIN_DIR "/marovex360"), arguments);
        QVERIFY(proc.waitForStarted());
        // Shown, or ended without: either way the wait is over.
        QElapsedTimer waited;
        waited.start();
        // Looks at the log about every 50 ms for up to a minute. waitForFinished serves as the
        // pause because it returns early when the program ends.
        while (!logLines().contains("Info: Window shown") && proc.state() == QProcess::Running &&
               waited.elapsed() < 60000)
            proc.waitForFinished(50);
        // Taken before the stop request; afterwards a program that ended by itself could not be
        // told from one that was stopped.
        const bool stillRunning = proc.state() == QProcess::Running;
        if (stillRunning)
            proc.terminate(); // a stop signal ends the run as closing the window does
        if (!proc.waitForFinished(60000)) {
            proc.kill();
            proc.waitForFinished();
        }
        const QStringList log = logLines();
        // The last arg call fills %3 and %4 in one pass, so a percent sign and digit in the
        // program's error output is not taken for a place marker.
        const QString told = QStringLiteral("exit status %1, code %2\n%3\n%4")
                                 .arg(int(proc.exitStatus()))
                                 .arg(proc.exitCode())
                                 .arg(QString::fromLocal8Bit(proc.readAllStandardError()), log.join('\n'));
        QVERIFY2(stillRunning, qPrintable(told));
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0, qPrintable(told));
        const int start = indexOf(log, "Info: Application start");
        const int shown = indexOf(log, "Info: Window shown", start);
        const int end = indexOf(log, "Info: Application end", shown);
        // If the minute ran out without a window, stillRunning is true all the same; it is shown,
        // at -1, that fails the case here.
        QVERIFY2(start == 0 && shown > start && end > shown, qPrintable(told));
        QCOMPARE(log.count("Info: Window shown"), 1);
        const int fallback =
            indexOf(log, "Info: No OpenGL context could be made: the window is drawn by Qt Quick's software renderer.");
        // When expected, the fallback must be logged between the start and the window being shown;
        // otherwise the line must be absent, which is -1.
        QVERIFY2(softwareFallback ? fallback > start && fallback < shown : fallback < 0, qPrintable(told));
    }

    void sceneThatFailsEndsTheRun()
    {
        // A broken QtQuick module ahead of the real one: the scene cannot load.
        const QString imports = root.path() + "/imports";
        QVERIFY(QDir().mkpath(imports + "/QtQuick.2"));
        QFile qmldir(imports + "/QtQuick.2/qmldir");
        QVERIFY(qmldir.open(QIODevice::WriteOnly));
        // The named plugin has no library, so the import fails and with it the whole scene.
        qmldir.write("module QtQuick\nplugin marovex_no_such_plugin\n");
        // Closed by hand because qmldir lives until the end of the function, and its text must be
        // on disk before the child reads it.
        qmldir.close();

        const Run run = start("close", QString(), imports);
        QCOMPARE(run.status, QProcess::NormalExit);
        // Unix hands on only the low eight bits of an exit code, so -1 arrives as 255.
        QCOMPARE(run.exitCode, 255); // -1
        // A 0 rather than a missing entry shows that the hook ran without a window. It then starts
        // no close timer, so the run has to quit by itself.
        QCOMPARE(run.report.value("Window"), QStringLiteral("0"));
        const int quitting = indexOf(run.log, "Warning: No main window: quitting");
        const int shutting = indexOf(run.log, "Info: Shutting down camera ...", quitting);
        const int end = indexOf(run.log, "Info: Application end", shutting);
        // Even without a window the run goes through the camera shutdown and logs its end, in this
        // order.
        QVERIFY2(quitting > 0 && shutting > quitting && end > shutting, qPrintable(run.log.join('\n')));
    }
};

MAROVEX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
