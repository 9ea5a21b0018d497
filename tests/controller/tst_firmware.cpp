/*
 * Checks a firmware update from the outside: the arguments the started tool gets, the lines logged
 * on the way and the exact sequence of progress reports. init() rebuilds the application folder
 * and clears the tool's environment variables before each data row. A test then installs the tool,
 * sets the variables it needs and calls update(), which runs one update on a fresh controller and
 * returns the recorded reports. The variables have to be set before update(), since a child
 * process inherits the environment as it is at its start.
 */
#include "appcontroller.h"
#include "paths.h"
#include "progressrecorder.h"
#include "testenv.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

namespace {

QMutex logMutex;
QStringList capturedLog;
// A Qt message handler serves the whole process and can be called from any thread, hence the lock
// around the append.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&logMutex);
    capturedLog << message;
}

// A file that cannot be opened gives an empty list, so the caller's comparison fails. Skipping
// empty parts keeps a final newline from adding an empty entry.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The firmware update runs the "bootloader" of the application's utilities
// folder; here the application folder is a temporary one holding our stand-in.
class TestFirmware : public QObject {
    Q_OBJECT
    QTemporaryDir appDir;

    QString app(const QString& relative) const { return appDir.filePath(relative); }

    // QFile::copy does not overwrite, so this relies on init() having emptied the folder and can
    // run only once per data row.
    void installTool()
    {
        QDir().mkpath(app("utilities"));
        QVERIFY(QFile::copy(MAROVEX_BIN_DIR "/bootloader", app("utilities/bootloader")));
    }

    // A negative limit keeps the controller's own default; zero and above replace it before the
    // update starts. The recorder is attached before updateFirmware() so that the first report is
    // not missed.
    ProgressReports update(const QString& port, const QString& filePath, int silenceLimitMs = -1)
    {
        AppController controller;
        if (silenceLimitMs >= 0)
            controller.firmwareSilenceLimitMs = silenceLimitMs;
        ProgressRecorder recorder(controller, &AppController::updateFirmwareProgress);
        controller.updateFirmware(port, filePath);
        // QVERIFY returns without a value on failure, which a function returning reports cannot
        // do. Inside the lambda it leaves only the lambda: the test is marked as failed, and the
        // reports gathered so far are still returned.
        [&] { QVERIFY(recorder.waitForEnd()); }();
        return recorder.reports;
    }

private slots:
    void init()
    {
        QVERIFY(appDir.isValid());
        // This removes the temporary folder itself too; the mkpath below creates it again under
        // the same path. A tool installed for an earlier row is gone afterwards, which the "tool
        // missing" row needs.
        QDir(appDir.path()).removeRecursively();
        QDir().mkpath(app("firmware"));
        QFile hex(app("firmware/fw.hex"));
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(":00000001FF\n");
        hex.close();
        setAppPathFromExecutable(app("marovex360"));
        // Values set by one row would otherwise stay in this process and reach the tool of the
        // next one.
        qunsetenv("MAROVEX_BOOTLOADER_OUTPUT");
        qunsetenv("MAROVEX_BOOTLOADER_EXIT");
        qunsetenv("MAROVEX_BOOTLOADER_ARGS");
        qunsetenv("MAROVEX_BOOTLOADER_PAUSE");
        capturedLog.clear();
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("firmware");
        // "{app}" stands for the application folder.
        QTest::newRow("listed port, absolute file") << "cu.usbserial-A1"
                                                    << "/Users/x/fw.hex"
                                                    << "/dev/cu.usbserial-A1"
                                                    << "/Users/x/fw.hex";
        // A bare port name gets "/dev/" in front and a bare file name the firmware folder. Paths
        // that already have folders, as in the other rows, pass unchanged.
        QTest::newRow("bare file name from the firmware folder") << "ttyUSB0"
                                                                 << "fw.hex"
                                                                 << "/dev/ttyUSB0"
                                                                 << "{app}/firmware/fw.hex";
        QTest::newRow("folder with a blank") << "ttyACM0"
                                             << "{app}/my firmware/fw 2.hex"
                                             << "/dev/ttyACM0"
                                             << "{app}/my firmware/fw 2.hex";
        QTest::newRow("port from the SerialPorts setting") << "/tmp/marovex rig/ttyPMVX"
                                                           << "fw.hex"
                                                           << "/tmp/marovex rig/ttyPMVX"
                                                           << "{app}/firmware/fw.hex";
    }
    void commandLine()
    {
        QFETCH(QString, port);
        QFETCH(QString, filePath);
        QFETCH(QString, device);
        QFETCH(QString, firmware);
        filePath.replace("{app}", appDir.path());
        firmware.replace("{app}", appDir.path());
        installTool();
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", "");
        qputenv("MAROVEX_BOOTLOADER_ARGS", QFile::encodeName(app("args.txt")));

        // Installed only around the update. update() returns even when its wait fails, so the
        // previous handler is always put back before the checks.
        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const ProgressReports reports = update(port, filePath);
        qInstallMessageHandler(previous);

        // One line per argument shows that a path with blanks arrives whole: "my firmware/fw
        // 2.hex" has to stay within the third entry. The logged command line, joined with blanks,
        // could not show this.
        QCOMPARE(readLines(app("args.txt")), (QStringList{"-p", device, firmware}));
        const QString program = app("utilities/bootloader");
        QVERIFY(capturedLog.contains(
            QString("Firmware update command line: \"%1 -p %2 %3\"").arg(program, device, firmware)));
        QVERIFY(capturedLog.contains("Utilities dir: \"" + app("utilities") + "\""));
        QVERIFY(capturedLog.contains("Firmware dir: \"" + app("firmware") + "\""));
        QCOMPARE(reports, (ProgressReports{{0, 2, 1, "Firmware update started"}, {0, 2, 2, "Done"}}));
    }

    void reportsOutcome_data()
    {
        QTest::addColumn<bool>("toolInstalled");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exitStatus");
        QTest::addColumn<ProgressReports>("expected");
        // Each report carries all output so far, not just the new part: "Erasing" comes first,
        // then "Erasing" and "Writing" together. The third number stays 1 until the final report,
        // which has 2.
        QTest::newRow("tool succeeds") << true << QByteArray("Erasing\nWriting\n") << QByteArray("0")
                                       << ProgressReports{{0, 2, 1, "Firmware update started"},
                                                          {0, 2, 1, "Erasing\n"},
                                                          {0, 2, 1, "Erasing\nWriting\n"},
                                                          {0, 2, 2, "Done"}};
        QTest::newRow("tool exits with 1") << true << QByteArray("Checksum mismatch\n") << QByteArray("1")
                                           << ProgressReports{{0, 2, 1, "Firmware update started"},
                                                              {0, 2, 1, "Checksum mismatch\n"},
                                                              {0, 2, 2, "Error updating firmware."}};
        QTest::newRow("tool missing") << false << QByteArray() << QByteArray()
                                      << ProgressReports{{0, 2, 1, "Firmware update failed to start"},
                                                         {0, 2, 2, "Error updating firmware."}};
    }
    void reportsOutcome()
    {
        QFETCH(bool, toolInstalled);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exitStatus);
        QFETCH(ProgressReports, expected);
        if (toolInstalled)
            installTool();
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", output);
        qputenv("MAROVEX_BOOTLOADER_EXIT", exitStatus);
        QCOMPARE(update("ttyUSB0", "fw.hex"), expected);
    }

    // The tool pauses for 20000 ms against a limit of 300 ms. Left alone it would end in "Done",
    // so the error report shows that the limit ended the run.
    void stuckToolIsEnded()
    {
        installTool();
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", "Erasing\n");
        qputenv("MAROVEX_BOOTLOADER_PAUSE", "20000"); // then it would exit with 0
        QCOMPARE(update("ttyUSB0", "fw.hex", 300), (ProgressReports{{0, 2, 1, "Firmware update started"},
                                                                    {0, 2, 1, "Erasing\n"},
                                                                    {0, 2, 2, "Error updating firmware."}}));
    }

    // Without the test switches the stand-in checks the device and the file like a real loader.
    void realRunDependsOnDeviceAndFile_data()
    {
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("lastOutput");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("file present") << "fw.hex"
                                      << "Firmware verified\n"
                                      << "Done";
        QTest::newRow("file missing") << "missing.hex"
                                      << "Cannot read firmware file"
                                      << "Error updating firmware.";
    }
    void realRunDependsOnDeviceAndFile()
    {
        QFETCH(QString, filePath);
        QFETCH(QString, lastOutput);
        QFETCH(QString, outcome);
        installTool();
        // An empty ordinary file takes the place of the serial port; its full path is passed as
        // the port.
        QFile device(app("ttyPMVX"));
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();

        const ProgressReports reports = update(device.fileName(), filePath);
        // Start, output and end make at least three reports, which also keeps the index size() - 2
        // valid and apart from the first one.
        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first(), (ProgressReport{0, 2, 1, "Firmware update started"}));
        QVERIFY2(reports.at(reports.size() - 2).text.contains(lastOutput),
                 qPrintable(reports.at(reports.size() - 2).text));
        QCOMPARE(reports.last(), (ProgressReport{0, 2, 2, outcome}));
        // Stops before the last report, so the value 2 can appear only at the end.
        for (int i = 0; i + 1 < reports.size(); ++i)
            QCOMPARE(reports.at(i).value, 1);
    }
};

MAROVEX_TEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
