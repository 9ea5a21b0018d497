/*
 * Checks how the application ends when SIGTERM, SIGINT or SIGHUP reaches it while idle, during a
 * firmware update, during a copy and while stitching. The test binary starts itself again as a
 * child that runs the real entry function; environment variables tell the child which job to
 * begin. The child prints READY on stdout, the parent then sends the signal, waits for a normal
 * exit and judges the run by the order of lines in the child's log. Both sides share one temporary
 * folder, which holds the child's home, its log, the loader files and the release file.
 */
#include "../cards/mountguard.h"
#include "app.h"
#include "appcontroller.h"
#include "huginproject.h"
#include "paths.h"
#include "rigscene.h"

#include "simulator.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

void announceReady()
{
    std::printf("READY\n");
    // A piped stdout is fully buffered, so without the flush READY would stay in the child and
    // start() would wait out its 60 seconds.
    std::fflush(stdout);
}

// Child side: a whole run of the entry function, left only by the test's signal. With
// MAROVEX_TEST_APP_DIR it starts a firmware update that the stand-in loader holds until the
// test releases it; without, it reads the settings of the controller on MAROVEX_TEST_PORT, so
// that port has answered. It prints READY once the job is under way or over.
int childMain(int, char** argv)
{
    // A process group of its own, to be signalled as a terminal signals its foreground job.
    ::setpgid(0, 0);
    // Only the program name is passed on, so the application never sees the argument that selected
    // the child role. The list ends with a null pointer, as argv must.
    char* args[] = {argv[0], nullptr};
    return runApplication(1, args, [](QQmlApplicationEngine&, AppController& controller) {
        const QString port = qEnvironmentVariable("MAROVEX_TEST_PORT");
        const QString appDir = qEnvironmentVariable("MAROVEX_TEST_APP_DIR");
        // An unset variable gives an empty list here, so the size check below also tells whether a
        // copy is wanted at all.
        const QStringList copy = qEnvironmentVariable("MAROVEX_TEST_COPY").split('\n', Qt::SkipEmptyParts);
        const QString stitch = qEnvironmentVariable("MAROVEX_TEST_STITCH");
        if (!stitch.isEmpty()) {
            // Stitch Photos on the takes there; ready while the first take's tools run.
            QObject::connect(&controller, &AppController::updateStitchProgress, &controller,
                             [](const QVariant&, const QVariant& to, const QVariant& value, const QVariant& text) {
                                 // A report whose value equals its end closes the job. Its text
                                 // goes to the log, where stopDuringStitching looks for it;
                                 // noquote keeps quotation marks out of the line, which is
                                 // compared literally.
                                 if (value == to)
                                     qInfo().noquote() << "Stitch job ended:" << text.toString();
                                 else if (text.toString().startsWith("Stitching 1 of "))
                                     announceReady();
                             });
            controller.stitchPhotos(stitch);
            return;
        }
        if (copy.size() == 4) {
            // A copy job on the three cards; ready at its first report.
            auto ready = std::make_shared<bool>(false);
            // The flag lives on the heap because the handler outlives this setup callback, and a
            // shared pointer lets the non-mutable lambda change it.
            QObject::connect(&controller, &AppController::updateCardProgress, &controller, [ready] {
                // exchange returns the old value: false on the first report, which announces, and
                // true on each later one.
                if (!std::exchange(*ready, true))
                    announceReady();
            });
            controller.copyFiles(copy[0], copy[1], copy[2], copy[3], QString(), QString());
            return;
        }
        if (appDir.isEmpty()) {
            // Connected before the read starts, so that its answer can't be missed. READY waits
            // for whenIdle because a signal sent while the read still counts as a job could bring
            // the waiting line that stopWhenIdle forbids.
            QObject::connect(&controller, &AppController::updateCameraSettings, &controller,
                             [&controller] { controller.whenIdle(announceReady); });
            controller.readCameraSettings(port);
            return;
        }
        // init() lays out utilities/bootloader and firmware/fw.hex beside this path, which is why
        // the update below names its file without a folder.
        setAppPathFromExecutable(appDir + "/marovex360");
        QObject::connect(&controller, &AppController::updateFirmwareProgress, &controller,
                         [](const QVariant&, const QVariant& to, const QVariant& value, const QVariant& text) {
                             if (value == to)
                                 qInfo().noquote() << "Firmware job ended:" << text.toString();
                             else if (text.toString() == "Firmware update started")
                                 announceReady();
                         });
        controller.updateFirmware(port, "fw.hex");
    });
}
testenv::ChildEntry child(childMain);

} // namespace

// The rows share one root folder, so they depend on init() to empty it and must not run side by
// side.
class TestStopSignals : public QObject {
    Q_OBJECT
    QTemporaryDir root;

    QString supportFolder() const { return root.path() + "/home/.local/share/Marovex 360"; }
    QString appDir() const { return root.path() + "/app"; }
    QString releaseFile() const { return root.path() + "/release"; }

    // Returns the lines from their level on, such as "Info: Application end". A log that can't be
    // opened gives an empty list, so every search in it yields -1 and the order checks fail.
    QStringList log() const
    {
        QStringList lines;
        QFile file(supportFolder() + "/Marovex360.log");
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QString& line : QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts))
                lines << line.mid(24); // after "yyyy-MM-dd hh:mm:ss.zzz "
        }
        return lines;
    }

    // Returns once the child has said READY. A failed check in here leaves only this helper, not
    // the test, so each caller must look at QTest::currentTestFailed() before it goes on; the same
    // holds for waitForEnd().
    void start(QProcess& proc, const QString& port, bool heldJob, const QString& copyJob = QString(),
               const QString& stitchFolder = QString())
    {
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        if (!copyJob.isEmpty())
            env.insert("MAROVEX_TEST_COPY", copyJob);
        if (!stitchFolder.isEmpty())
            env.insert("MAROVEX_TEST_STITCH", stitchFolder);
        env.insert("MAROVEX_TEST_PORT", port);
        if (heldJob) {
            env.insert("MAROVEX_TEST_APP_DIR", appDir());
            env.insert("MAROVEX_BOOTLOADER_OUTPUT", "Erasing\n");
            env.insert("MAROVEX_BOOTLOADER_HOLD", releaseFile());
        }
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        proc.setProcessEnvironment(env);
        proc.setStandardErrorFile(root.path() + "/stderr.txt");
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        QVERIFY(proc.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // Ends on a full line, on the child's exit or after 60 seconds. In the last two cases
        // there is no full line to read and the comparison below fails.
        while (!proc.canReadLine() && proc.state() == QProcess::Running && timer.elapsed() < 60000)
            proc.waitForReadyRead(100);
        QCOMPARE(proc.readLine(), QByteArray("READY\n"));
    }

    // A terminal signals its whole foreground group (Ctrl-C, a hang-up); kill(1) one process.
    static void sendSignal(const QProcess& proc, int signalNumber, bool toGroup)
    {
        // A negative id addresses the process group of that number. It exists because childMain
        // calls setpgid before anything else, and the separate group keeps the signal away from
        // the test itself.
        const pid_t pid = pid_t(proc.processId());
        QCOMPARE(::kill(toGroup ? -pid : pid, signalNumber), 0);
    }

    static void waitForEnd(QProcess& proc)
    {
        // A child that hangs is killed so that it doesn't outlive the row; its exit then counts as
        // a crash and fails the next check.
        if (!proc.waitForFinished(60000)) {
            proc.kill();
            proc.waitForFinished();
        }
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
    }

    static void addSignalRows()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("toGroup");
        // The row names are also test data: they are put into "Info: %1 received" and must match
        // the signal names in the log.
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    }

private slots:
    void init()
    {
        // Also removes the release file that cleanup() leaves behind; with it still there, the
        // next row's loader would not hold.
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(supportFolder()));
        QVERIFY(QDir().mkpath(appDir() + "/utilities"));
        QVERIFY(QDir().mkpath(appDir() + "/firmware"));
        QVERIFY(QFile::copy(MAROVEX_BIN_DIR "/bootloader", appDir() + "/utilities/bootloader"));
        QFile hex(appDir() + "/firmware/fw.hex");
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(":00000001FF\n");
    }

    void cleanup()
    {
        // Lets a loader go that a failed row left holding.
        QFile release(releaseFile());
        release.open(QIODevice::WriteOnly);
    }

    // Without a job the run ends as on closing the window: the controller that answered is turned off.
    void stopWhenIdle_data() { addSignalRows(); }
    void stopWhenIdle()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, toGroup);
        Simulator simulator;
        QVERIFY(simulator.start());
        {
            // The inner block matters: QSettings writes its file at the latest when destroyed, and
            // the child must find the port in it on starting.
            QSettings ini(supportFolder() + "/Marovex360.ini", QSettings::IniFormat);
            ini.setValue("SerialPorts", simulator.device());
        }
        QProcess proc;
        start(proc, simulator.device(), false);
        if (QTest::currentTestFailed())
            return;
        sendSignal(proc, signalNumber, toGroup);
        waitForEnd(proc);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(simulator.waitForReceived("$PMVXOFF"), qPrintable(simulator.received().join('\n')));
        const QStringList lines = log();
        // Each search begins at the previous hit, so the lines must come in this order. A missing
        // line gives -1, which the comparisons below reject: with "received" at 4, a "shutting" of
        // -1 is not greater than 4.
        const int received = lines.indexOf(QString("Info: %1 received").arg(QTest::currentDataTag()));
        const int shutting = lines.indexOf("Info: Shutting down camera ...", received);
        const int down = lines.indexOf("Info: Camera shut down", shutting);
        const int end = lines.indexOf("Info: Application end", down);
        QVERIFY2(received >= 0 && shutting > received && down > shutting && end > down, qPrintable(lines.join('\n')));
        QVERIFY(!lines.contains("Info: Stop requested: waiting for the running job to finish."));
    }

    // A running job is waited for, never cut: the loader too must outlive a signal sent to the group.
    void stopDuringAJob_data() { addSignalRows(); }
    void stopDuringAJob()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, toGroup);
        QProcess proc;
        start(proc, "marovex-test-no-such-port", true);
        if (QTest::currentTestFailed())
            return;
        sendSignal(proc, signalNumber, toGroup);
        const QString waiting = "Info: Stop requested: waiting for the running job to finish.";
        // A child that has already ended stops the wait too, so a job that was cut fails at the
        // next check instead of after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(waiting) || proc.state() == QProcess::NotRunning, 30000);
        QVERIFY2(proc.state() == QProcess::Running, qPrintable(log().join('\n')));

        // The loader may go only after the waiting line was seen; released earlier, the job could
        // end before the stop was handled and nothing would have been waited for.
        QFile release(releaseFile());
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        waitForEnd(proc);
        if (QTest::currentTestFailed())
            return;

        const QStringList lines = log();
        const int received = lines.indexOf(QString("Info: %1 received").arg(QTest::currentDataTag()));
        const int stopWaits = lines.indexOf(waiting, received);
        const int jobEnded = lines.indexOf("Info: Firmware job ended: Done", stopWaits);
        // "Camera shut down" is not asked for here, since no simulator runs in this test.
        const int shutting = lines.indexOf("Info: Shutting down camera ...", jobEnded);
        const int end = lines.indexOf("Info: Application end", shutting);
        QVERIFY2(received >= 0 && stopWaits > received && jobEnded > stopWaits && shutting > jobEnded && end > shutting,
                 qPrintable(lines.join('\n')));
    }

    // A copy job is not waited for to its end: a stop cancels it as Cancel does, each card stops after the file
    // in flight and says so, the job closes (the log copy) and the run ends as on close.
    void stopDuringACopy()
    {
        MOUNTTEST_REQUIRE_ROOT();
        // Declared before the process, so it is destroyed after it: the child is gone before the
        // volume is unmounted, also when a check fails early.
        mounttest::MountGuard destination;
        // Slow writes keep the copy going while the signal arrives; a finished copy would leave
        // nothing to cancel.
        QVERIFY2(destination.mountFaultFs({"slow-write"}, {"--write-delay", "0.1"}),
                 qPrintable(destination.lastError()));
        QStringList job;
        for (int card = 1; card <= 3; ++card) {
            const QString folder = root.path() + QString("/card%1").arg(card);
            for (int i = 1; i <= 20; ++i) {
                QFile clip(folder + QString("/DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0')));
                // The folder has to be made first, as open() doesn't create it; && guarantees that
                // order.
                QVERIFY(QDir().mkpath(folder + "/DCIM") && clip.open(QIODevice::WriteOnly));
                clip.write(QByteArray(64 * 1024, 'v'));
            }
            job << folder;
        }
        // childMain expects exactly four lines: the three cards in order, then the destination.
        job << destination.mountPoint();
        QProcess proc;
        start(proc, QString(), false, job.join('\n'));
        if (QTest::currentTestFailed())
            return;
        sendSignal(proc, SIGINT, true);
        waitForEnd(proc);
        if (QTest::currentTestFailed())
            return;

        const QStringList lines = log();
        const int received = lines.indexOf("Info: SIGINT received");
        const int cancelling = lines.indexOf("Info: Stop requested: cancelling the copy.", received);
        int cancelled = cancelling;
        // The cards may stop in any order, so each search starts at the cancelling line and the
        // largest index is kept. With hits at 14, 12 and 13, "Done." must come after 14.
        for (int card = 1; card <= 3; ++card)
            cancelled = std::max(cancelled, lines.indexOf(QString("Info: Card %1: cancelled.").arg(card), cancelling));
        const int done = lines.indexOf("Info: Done.", cancelled);
        const int end = lines.indexOf("Info: Application end", done);
        QVERIFY2(received >= 0 && cancelling > received && done > cancelled && end > done,
                 qPrintable(lines.join('\n')));
        // max() above hides a card without a line, because its -1 never wins, so each card is
        // checked by itself.
        for (int card = 1; card <= 3; ++card)
            QVERIFY2(lines.contains(QString("Info: Card %1: cancelled.").arg(card)), qPrintable(lines.join('\n')));
        QVERIFY(QFileInfo::exists(destination.filePath("Marovex360.log")));
        // Three cards with 20 clips each make 60 files; a full count would mean that the copy ran
        // to its end.
        QVERIFY(QDir(destination.filePath("DCIM")).entryList(QDir::Files).size() < 60);
    }

    // Stitching is not waited for to its end either: a take keeps the tools busy for a long while, so a stop
    // cancels it with the take in hand and the run ends as on close.
    void stopDuringStitching()
    {
        rigscene::Rig rig;
        rig.picture = QSize(200, 150);
        QString reason;
        const QVector<QImage> pictures = rigscene::takePictures(rigscene::makeScene({720, 360}, 3), rig, &reason);
        // Also guards the indexing by camera number below.
        QVERIFY2(pictures.size() == 3, qPrintable(reason));
        const QString takes = root.path() + "/copies";
        QVERIFY(QDir().mkpath(takes));
        constexpr int takeCount = 6;
        // The child is given nothing but the folder's path, so the pictures and their projects
        // have to be prepared before it starts.
        HuginProjects projects;
        for (int take = 1; take <= takeCount; ++take) {
            for (int camera = 1; camera <= 3; ++camera) {
                const QString picture = takes + QString("/IMG_%1_reef_cam%2.JPG").arg(take).arg(camera);
                QVERIFY(pictures[camera - 1].save(picture, "JPG", 95));
                projects.photoCopied(camera, picture, rigscene::stitchSettings(rig));
            }
        }
        QProcess proc;
        start(proc, QString(), false, QString(), takes);
        if (QTest::currentTestFailed())
            return;
        sendSignal(proc, SIGTERM, false);
        waitForEnd(proc);
        if (QTest::currentTestFailed())
            return;

        const QStringList lines = log();
        const int received = lines.indexOf("Info: SIGTERM received");
        const int cancelling = lines.indexOf("Info: Stop requested: cancelling the stitching.", received);
        int ended = -1;
        // The line ends in text that varies, so it is found by its prefix rather than by indexOf.
        // The start is raised to 0 because a missing cancelling line would otherwise make the
        // first index -1.
        for (int i = std::max(cancelling, 0); i < lines.size() && ended < 0; ++i) {
            if (lines[i].startsWith("Info: Stitch job ended: Cancelled. Stitched "))
                ended = i;
        }
        const int end = lines.indexOf("Info: Application end", ended);
        QVERIFY2(received >= 0 && cancelling > received && ended > cancelling && end > ended,
                 qPrintable(lines.join('\n')));
        // Fewer panoramas than the six takes shows that the stop did not wait for the rest.
        QVERIFY(QDir(takes).entryList({"*_pano.jpg"}, QDir::Files).size() < takeCount);
    }
};

MAROVEX_TEST_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
