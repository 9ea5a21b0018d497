/*
 * Runs whole data downloads through AppController against a simulated controller and compares the
 * reports, the files and the port that result. A test writes its datasets to a file, starts the
 * simulator on it, stores the simulator's device in the settings and calls download(), which
 * records the reports up to the end of the task. The tests share one temporary folder, whose
 * target subfolder is emptied before each test row, and the process-wide read timeouts of
 * PMVXComms, which are restored after each. Faults are injected through simulator arguments, or
 * through mounted volumes that are full, read-only or fail to flush.
 */
#include "../cards/mountguard.h"
#include "appcontroller.h"
#include "blockedport.h"
#include "crlflines.h"
#include "paths.h"
#include "pmvxcomms.h"
#include "progressrecorder.h"
#include "simulator.h"
#include "testenv.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Local time, 45 seconds into the minute. File names carry the minute only, so offset 0 gives
// 20200503-140700, offset 5 (14:07:50) gives the same name, and offset 300 (14:12:45) gives
// 20200503-141200.
const qint64 periodStart = QDateTime(QDate(2020, 5, 3), QTime(14, 7, 45)).toSecsSinceEpoch();

// One dataset for the simulator's --data file: a start record carries its full time,
// the others only the low 16 bits, as the controller logs them.
QString dataset(int flags, int offset)
{
    // Bit 0 of the flags marks a start record. A dataset without it carries a time of 0 to 65535,
    // which means nothing until a start record before it supplies the upper bits.
    const qint64 t = periodStart + offset;
    return QStringLiteral("%1,%2,1.5,20.5,180,1,2,0").arg(flags).arg((flags & 1) ? t : (t & 0xFFFF));
}

// The reports of a dump that arrives complete: readingEach(2) gives "Reading dataset 1 of 2" and
// "Reading dataset 2 of 2". Start records count here like the others, although they become no row
// in a file.
ProgressReports readingEach(int count)
{
    ProgressReports reports;
    for (int i = 1; i <= count; ++i)
        reports << ProgressReport{0, 2, 1, QStringLiteral("Reading dataset %1 of %2").arg(i).arg(count)};
    return reports;
}

} // namespace

// One object serves all test functions, so the temporary folder outlives the single test. It holds
// datasets.txt, which startController() overwrites, and the target folder, which init() empties.
class TestDataDownload : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString target() const { return work.filePath("target"); }

    // The controller logs the given datasets; returns false when the simulator does not start.
    bool startController(Simulator& simulator, const QStringList& datasets)
    {
        // The file has to be complete before the simulator starts, because dataArgs() has already
        // put its path into the simulator's arguments. Tests that use --generate pass an empty
        // list: the file is written all the same, but their arguments do not name it.
        QFile data(work.filePath("datasets.txt"));
        if (!data.open(QIODevice::WriteOnly))
            return false;
        data.write(datasets.join('\n').toLatin1() + "\n");
        data.close();
        if (!simulator.start())
            return false;
        useDevice(simulator.device());
        return true;
    }

    static void useDevice(const QString& path)
    {
        // The port goes into the ini file as well as into the copyData() call. sync() writes it
        // out at once, before a test builds the AppController that does the download.
        QSettings settings(getIniFilePath(), QSettings::IniFormat);
        settings.setValue("SerialPorts", path);
        settings.sync();
    }

    QStringList dataArgs(const QStringList& faults = {}) const
    {
        // One --fault switch per entry: dataArgs({"silent=ALL"}) gives --data <path> --fault
        // silent=ALL. Without faults the simulator gets the dataset file alone.
        QStringList args{"--data", work.filePath("datasets.txt")};
        for (const QString& fault : faults)
            args << "--fault" << fault;
        return args;
    }

    // Runs one download to its end and returns its reports in order. The recorder is attached
    // before copyData() is called, so that the first report is caught too, and it is declared
    // after the controller, so that it is destroyed first. Each call builds a new controller, so a
    // second download in a test shares nothing with the first but the settings and the files.
    ProgressReports download(const QString& port, const QString& targetDir, const QString& projectName,
                             QString* portAfter = nullptr, QStringList* outcomes = nullptr)
    {
        AppController controller;
        ProgressRecorder dataTab(controller, &AppController::updateDataProgress, &AppController::updateDataOutcome);
        controller.copyData(port, targetDir, projectName);
        // QVERIFY expands to a return without a value, which does not compile in a function that
        // returns reports. Inside the lambda it leaves just the lambda: the test is marked as
        // failed, and download() goes on to return what was recorded until then.
        [&] { QVERIFY(dataTab.waitForEnd()); }();
        if (portAfter)
            *portAfter = controller.port;
        if (outcomes)
            *outcomes = dataTab.outcomes;
        return dataTab.reports;
    }

    QStringList targetFiles() const { return QDir(target()).entryList(QDir::Files, QDir::Name); }

    // The CSV files with the profile picture the download leaves beside each, in name order.
    static QStringList withPictures(const QStringList& csvFiles)
    {
        // Sorting at the end gives the order of targetFiles(), so both lists can be compared
        // directly. For the names x-1.csv and x.csv the result is x-1.csv, x-1.csv.svg, x.csv,
        // x.csv.svg, because '-' sorts before '.'.
        QStringList names;
        for (const QString& name : csvFiles)
            names << name << name + ".svg";
        names.sort();
        return names;
    }

private slots:
    void init()
    {
        // Files left by an earlier row would be taken for an earlier download of the same datasets
        // and be reported as "Already downloaded", so every row starts with an empty folder.
        QDir(target()).removeRecursively();
        QVERIFY(QDir().mkpath(target()));
    }
    // The timeouts are static defaults, so a test that shortens them would change all tests after
    // it. cleanup() also runs after a failed test, which a reset at the end of the test itself
    // would not.
    void cleanup() { PMVXComms::setDefaultReadTimeouts(2000, 10000); }

    void splitsIntoLoggingPeriods_data()
    {
        QTest::addColumn<QStringList>("datasets");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<QStringList>>("numbers"); // Number column of each file

        // Five datasets with starts at the first and the fourth: the first file gets two rows, the
        // second gets one, and the Number column begins again at 1 in each file.
        QTest::newRow("start, data, data, start, data")
            << QStringList{dataset(1, 0), dataset(0, 1), dataset(0, 2), dataset(1, 300), dataset(0, 301)} << ""
            << QStringList{"marovex360_20200503-140700.csv", "marovex360_20200503-141200.csv"}
            << QList<QStringList>{{"1", "2"}, {"1"}};
        // Both periods begin at 14:07, so the second file gets "-1" before its extension. In name
        // order it comes first, which is why the list below starts with the later period.
        QTest::newRow("two periods in one minute")
            << QStringList{dataset(1, 0), dataset(0, 1), dataset(1, 5), dataset(0, 6)} << "Reef"
            << QStringList{"marovex360_Reef_20200503-140700-1.csv", "marovex360_Reef_20200503-140700.csv"}
            << QList<QStringList>{{"1"}, {"1"}};
    }
    void splitsIntoLoggingPeriods()
    {
        QFETCH(QStringList, datasets);
        QFETCH(QString, projectName);
        QFETCH(QStringList, files);
        QFETCH(QList<QStringList>, numbers);
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, datasets));

        QString portAfter;
        const ProgressReports reports = download(simulator.device(), target(), projectName, &portAfter);
        // A start record counts as a dataset but gives no row, and it opens exactly one file. So
        // the rows are the datasets less the files: 5 - 2 = 3 in the first test row, 4 - 2 = 2 in
        // the second.
        const int count = datasets.size();
        // One row per dataset but the start records, which open the files.
        const QString wrote =
            QString("Wrote %1 records to %2 files in %3").arg(count - files.size()).arg(files.size()).arg(target());
        const ProgressReports expected =
            ProgressReports{{0, 2, 1, "Counting datasets ..."}} + readingEach(count) +
            ProgressReports{{0, 2, 1, QString("Reading %1 datasets ...").arg(count)}, {0, 2, 2, wrote}};
        QCOMPARE(reports, expected);
        QCOMPARE(portAfter, simulator.device());
        QCOMPARE(targetFiles(), withPictures(files));
        for (int i = 0; i < files.size(); ++i) {
            // The lines must end in CR LF. value(0) yields an empty string for an empty file, so
            // such a file fails the comparison of the heading instead of reading past the end of
            // the list.
            const QStringList lines = readCrlfLines(QDir(target()).filePath(files.at(i)));
            QCOMPARE(lines.value(0), "Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch");
            QStringList fileNumbers;
            for (const QString& line : lines.mid(1))
                fileNumbers << line.section(',', 0, 0);
            QCOMPARE(fileNumbers, numbers.at(i));
        }
    }

    // Lines that arrive mid-dump but are no dataset are skipped: the files are those of a clean dump.
    void unusableLinesAreSkipped_data()
    {
        // A fault is written kind:count@position, so "short:3@1" puts three short lines in after
        // the first dataset. Counts up to 50 are expected to be skipped here; endsWithoutFiles()
        // shows that 101 of them end the download.
        QTest::addColumn<QString>("fault");
        for (const char* kind : {"badchecksum", "unrelated", "short", "nonnumeric", "overlong"})
            QTest::newRow(kind) << QString("unusable=%1:3@1").arg(kind);
        QTest::newRow("each kind, 50 in all") << "unusable=mixed:50@3";
    }
    void unusableLinesAreSkipped()
    {
        QFETCH(QString, fault);
        const QStringList five{dataset(1, 0), dataset(0, 1), dataset(0, 2), dataset(1, 300), dataset(0, 301)};
        QMap<QString, QByteArray> files[2];
        // The clean dump runs first and is the reference for the noisy one. Each writes into its
        // own folder, since the second download into a shared one would find the files already
        // there and write nothing.
        for (int noisy = 0; noisy < 2; ++noisy) {
            Simulator simulator(dataArgs(noisy ? QStringList{fault} : QStringList{}));
            QVERIFY(startController(simulator, five));
            const QString folder = target() + (noisy ? "/noisy" : "/clean");
            QCOMPARE(download(simulator.device(), folder, QString()).last(),
                     ProgressReport({0, 2, 2, "Wrote 3 records to 2 files in " + folder}));
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                QFile file(QDir(folder).filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                files[noisy].insert(name, file.readAll());
            }
        }
        // The names are compared first, so that a missing or additional file shows up by name. The
        // contents follow byte for byte, and they include the profile pictures, because the folder
        // is read without a name filter.
        QCOMPARE(files[1].keys(), files[0].keys());
        QCOMPARE(files[1], files[0]);
    }

    // Whatever keeps the files from being written ends the task as an error, never as "Wrote".
    void destinations_data()
    {
        QTest::addColumn<QStringList>("datasets");
        QTest::addColumn<QString>("folder"); // below the test's target folder
        QTest::addColumn<QString>("text");   // the last report
        QTest::addColumn<int>("files");
        const QStringList five{dataset(1, 0), dataset(0, 1), dataset(0, 2), dataset(1, 300), dataset(0, 301)};
        QTest::newRow("missing folders are created") << five << "new/deeper"
                                                     << "Wrote 3 records to 2 files in {folder}" << 2;
        // The plain file blocks the path, so the folder cannot be created. Its system error, "Not
        // a directory", has to reach the last report together with the full folder name.
        QTest::newRow("folder below a file") << five << "plain-file/sub"
                                             << "Error writing data: {folder}: Not a directory" << 0;
        // The flags 0, 10 and 0 all have bit 0 clear. The datasets arrive in good order, but
        // without a start record there is neither a full time nor a file for them to go into.
        QTest::newRow("no start record") << QStringList{dataset(0, 0), dataset(2 + 8, 1), dataset(0, 2)} << "."
                                         << "Error writing data: none of the 3 datasets starts a logging period." << 0;
    }
    void destinations()
    {
        QFETCH(QStringList, datasets);
        QFETCH(QString, folder);
        QFETCH(QString, text);
        QFETCH(int, files);
        // Created for every row, though one row alone uses it. It does not end in .csv, so it does
        // not disturb the count of files at the end.
        QFile plain(QDir(target()).filePath("plain-file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        folder = QDir(target()).filePath(folder);
        text.replace("{folder}", folder);
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, datasets));

        const ProgressReports reports = download(simulator.device(), folder, QString());
        QCOMPARE(reports.last(), ProgressReport({0, 2, 2, text}));
        // For a folder that was never created entryList() is empty, so the same line also proves
        // the rows that expect 0 files.
        QCOMPARE(QDir(folder).entryList({"*.csv"}, QDir::Files).size(), files);
    }

    // A volume that refuses new files: the first file's name and the system's reason.
    void unwritableDestinationIsAnError()
    {
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, {dataset(1, 0), dataset(0, 1)}));
        // Two ways to the same refusal, since permission bits do not stop root. Root mounts a
        // small volume and makes it read-only; any other user takes the write permission off an
        // ordinary folder. The system's reason differs, so the expected text is chosen along with
        // the way.
        mounttest::MountGuard volume;
        QString reason = "Permission denied";
        if (mounttest::isRoot()) { // root writes through any permission: a read-only volume then
            QVERIFY2(volume.mountTmpfs("64k") && volume.remountReadOnly(), qPrintable(volume.lastError()));
            reason = "Read-only file system";
        } else {
            QVERIFY(QDir().mkpath(volume.mountPoint()));
            // Read and execute permission stay, so that the folder can still be entered and listed
            // for the check at the end.
            QVERIFY(QFile::setPermissions(volume.mountPoint(), QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString folder = volume.mountPoint();
        QCOMPARE(
            download(simulator.device(), folder, QString()).last(),
            ProgressReport(
                {0, 2, 2, QString("Error writing data: %1/marovex360_20200503-140700.csv: %2").arg(folder, reason)}));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
    }

    // "Wrote" means the files are on the device: a flush the device refuses is a write error.
    void flushFailureIsAWriteError()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        // This volume accepts the file and its data and fails at fsync alone. A download that
        // ignored the result of the flush would therefore report "Wrote 1 records to 1 files"
        // here.
        QVERIFY2(volume.mountFaultFs({"fail-fsync"}), qPrintable(volume.lastError()));
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, {dataset(1, 0), dataset(0, 1)}));
        const QString folder = volume.mountPoint();
        QCOMPARE(
            download(simulator.device(), folder, QString()).last(),
            ProgressReport(
                {0, 2, 2,
                 QString("Error writing data: %1/marovex360_20200503-140700.csv: Input/output error").arg(folder)}));
    }

    // A second download of the same datasets finds the first one's files and writes nothing twice.
    void repeatedDownloadWritesNothingTwice()
    {
        Simulator simulator(dataArgs());
        const QStringList datasets{dataset(1, 0), dataset(0, 1), dataset(1, 300), dataset(0, 301)};
        QVERIFY(startController(simulator, datasets));
        QCOMPARE(download(simulator.device(), target(), QString()).last().text,
                 "Wrote 2 records to 2 files in " + target());
        const QStringList files{"marovex360_20200503-140700.csv", "marovex360_20200503-141200.csv"};
        QCOMPARE(targetFiles(), withPictures(files));
        // The modification times reveal a file that was written again with the same content, which
        // a comparison of names or bytes would miss.
        QMap<QString, QDateTime> written;
        for (const QString& name : targetFiles())
            written.insert(name, QFileInfo(QDir(target()).filePath(name)).lastModified());

        const ProgressReports again = download(simulator.device(), target(), QString());
        // The reports before these three are those of an ordinary dump: the datasets are read
        // again in full, and the files are recognised afterwards. A period that is already there
        // counts neither as a record nor as a file, so the task ends with 0 and 0.
        QCOMPARE(again.mid(again.size() - 3),
                 (ProgressReports{{0, 2, 1, "Already downloaded: " + QDir(target()).filePath(files.at(0))},
                                  {0, 2, 1, "Already downloaded: " + QDir(target()).filePath(files.at(1))},
                                  {0, 2, 2, "Wrote 0 records to 0 files in " + target()}}));
        // A period saved a second time under a "-1" name, as for two periods in one minute, would
        // show up in this list.
        QCOMPARE(targetFiles(), withPictures(files));
        for (const QString& name : targetFiles())
            QCOMPARE(QFileInfo(QDir(target()).filePath(name)).lastModified(), written.value(name));
    }

    void refusedBeforeThePortOpens_data()
    {
        QTest::addColumn<QString>("targetDir");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("text");
        QTest::newRow("no destination") << ""
                                        << "Reef"
                                        << "Error: Please choose destination";
        QTest::newRow("project name climbs out") << "{target}"
                                                 << "../Reef"
                                                 << "Error: Invalid project name";
        QTest::newRow("project name with a backslash") << "{target}"
                                                       << "a\\b"
                                                       << "Error: Invalid project name";
        QTest::newRow("project name dot dot") << "{target}"
                                              << ".."
                                              << "Error: Invalid project name";
    }
    void refusedBeforeThePortOpens()
    {
        QFETCH(QString, targetDir);
        QFETCH(QString, projectName);
        QFETCH(QString, text);
        targetDir.replace("{target}", target());
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, {dataset(1, 0), dataset(0, 1)}));

        // A refused call gives a single report, with 1 as its end value where a started task has
        // 2. The simulator's empty list of received commands proves that the refusal came before
        // anything was sent to the controller.
        QCOMPARE(download(simulator.device(), targetDir, projectName), (ProgressReports{{0, 1, 1, text}}));
        QCOMPARE(simulator.received(), QStringList{});
        QCOMPARE(targetFiles(), QStringList{});
        // The name "../Reef" points one level up, so the folder above the target is searched too.
        QVERIFY(QDir(work.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
    }

    // Names that other systems cannot store, often those that open the destination drive later: refused before
    // the controller is asked, where they used to give a download without files or error.
    void projectNamesOtherSystemsRefuse_data()
    {
        // A Linux file system would take all of these names, so no write error would stop them:
        // the refusal has to come from the application's own check of the name.
        QTest::addColumn<QString>("projectName");
        QTest::newRow("colon") << "Reef:1";
        QTest::newRow("question mark") << "Reef?";
        QTest::newRow("control character") << "Reef\x01";
        QTest::newRow("trailing blank") << "Reef ";
    }
    void projectNamesOtherSystemsRefuse()
    {
        QFETCH(QString, projectName);
        Simulator simulator(dataArgs());
        QVERIFY(startController(simulator, {dataset(1, 0), dataset(0, 1)}));
        QCOMPARE(download(simulator.device(), target(), projectName),
                 (ProgressReports{{0, 1, 1, "Error: Invalid project name"}}));
        QCOMPARE(simulator.received(), QStringList{});
        QCOMPARE(targetFiles(), QStringList{});
    }

    void endsWithoutFiles_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("datasets");
        QTest::addColumn<ProgressReports>("expected");
        QTest::addColumn<QString>("ending"); // the last report's outcome
        // The counting report opens all the rows below. "No records available." is the same report
        // for an empty memory and for a controller that never answered, so the text cannot tell
        // them apart: the ending column does, with "done" for the first and "failed" for the
        // second.
        const ProgressReport counting{0, 2, 1, "Counting datasets ..."};
        const ProgressReport noRecords{0, 2, 2, "No records available."};
        const QStringList five{dataset(1, 0), dataset(0, 1), dataset(0, 2), dataset(1, 300), dataset(0, 301)};

        QTest::newRow("empty memory") << QStringList{} << QStringList{} << ProgressReports{counting, noRecords}
                                      << "done";
        // A count that failed is no proof of an empty memory.
        QTest::newRow("silent controller")
            << QStringList{"silent=ALL"} << five
            << ProgressReports{counting, {0, 2, 1, "Error: Could not read available data."}, noRecords} << "failed";
        // A good count and no answer to the dump is a broken-off download, not an empty memory.
        QTest::newRow("dump never answered") << QStringList{"silent=PMVXDUMP"} << five
                                             << ProgressReports{counting,
                                                                {0, 2, 2,
                                                                 "Error reading data: Communication error. Please try "
                                                                 "again; nothing was erased from the "
                                                                 "controller."}}
                                             << "failed";
        // Dataset 1 arrives and is followed by 101 lines that are no dataset, too many to skip.
        // The period it opened stays incomplete, so it is named as not written, and the number of
        // skipped lines is reported before the final error.
        QTest::newRow("unreadable lines mid-dump")
            << QStringList{"unusable=unrelated:101@1"} << five
            << ProgressReports{counting,
                               {0, 2, 1, "Reading dataset 1 of 5"},
                               {0, 2, 1, "Logging period from dataset 1 not written: it did not arrive whole."},
                               {0, 2, 1, "Skipped 101 lines that were no dataset."},
                               {0, 2, 2,
                                "Error reading data: Communication error: the controller sends unreadable data; "
                                "nothing was erased "
                                "from the controller."}}
            << "failed";
        // The datasets stay in the controller for another try.
        QTest::newRow("dump stops midway")
            << QStringList{"stopafter=2"} << five
            << (ProgressReports{counting} + ProgressReports{{0, 2, 1, "Reading dataset 1 of 5"},
                                                            {0, 2, 1, "Reading dataset 2 of 5"},
                                                            {0, 2, 1,
                                                             "Logging period from dataset 1 not written: it did "
                                                             "not arrive whole."},
                                                            {0, 2, 2,
                                                             "Error reading data: Communication error: the "
                                                             "controller stopped sending data; nothing was erased "
                                                             "from the controller."}})
            << "failed";
    }
    void endsWithoutFiles()
    {
        QFETCH(QStringList, faults);
        QFETCH(QStringList, datasets);
        QFETCH(ProgressReports, expected);
        QFETCH(QString, ending);
        // With the normal timeouts the rows with a silent controller would take seconds. The short
        // values must be set before the download, and cleanup() puts the normal ones back.
        PMVXComms::setDefaultReadTimeouts(100, 200);
        Simulator simulator(dataArgs(faults));
        QVERIFY(startController(simulator, datasets));

        QStringList outcomes;
        QCOMPARE(download(simulator.device(), target(), QString(), nullptr, &outcomes), expected);
        // The recorder keeps one outcome per report, so the two lists must have the same length;
        // otherwise the last outcome could belong to another report than the last one.
        QCOMPARE(outcomes.size(), expected.size());
        QCOMPARE(outcomes.last(), ending);
        QCOMPARE(targetFiles(), QStringList{});
    }

    // A dump that loses datasets on the way, or breaks off, keeps the logging periods that arrived whole, never says
    // "Wrote", and tells that the datasets stay in the controller. 150 datasets: periods 1-50, 51-100 and 101-150.
    void keepsWhatArrivedWhole_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("kept"); // first and last Id of each file, in name order
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("notWritten"); // the start record of the period not written
        // Both breaks come after dataset 75, in the middle of the second period. The third period
        // was never begun, so the text counts two periods, not three, and one of them is complete.
        const QString broken =
            "Error reading data: Communication error: the controller stopped sending data. Kept 1 complete logging "
            "periods of 2; the datasets stay in the controller.";
        // The ten bad lines spoil part of datasets 51 to 100. A period is written whole or not at
        // all, so all 50 of its datasets count as unread. The third period has its own start
        // record and is kept.
        QTest::newRow("10 bad lines in the second period")
            << "badburst=10@60" << QStringList{"2-50", "102-150"}
            << "Error reading data: 50 of 150 datasets could not be read; the datasets stay in the controller." << 51;
        // The end marker arrives early but in proper form, so the missing datasets show only in a
        // comparison with the count asked for before. Datasets 101 to 120 did arrive, yet they
        // count among the 50, because their period is incomplete.
        QTest::newRow("end marker after 120 of 150")
            << "endafter=120" << QStringList{"2-50", "52-100"}
            << "Error reading data: 50 of 150 datasets could not be read; the datasets stay in the controller." << 101;
        QTest::newRow("cable pulled in the second period") << "cutafter=75" << QStringList{"2-50"} << broken << 51;
        QTest::newRow("silence in the second period") << "stopafter=75" << QStringList{"2-50"} << broken << 51;
    }
    void keepsWhatArrivedWhole()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, kept);
        QFETCH(QString, text);
        QFETCH(int, notWritten);
        PMVXComms::setDefaultReadTimeouts(100, 300);
        Simulator simulator({"--generate", "150", "--clock", "1700000000", "--fault", fault});
        // The datasets come from --generate, not from a file; the call is needed for starting the
        // simulator and for storing its port.
        QVERIFY(startController(simulator, {}));
        const ProgressReports reports = download(simulator.device(), target(), QString());
        QCOMPARE(reports.last(), ProgressReport({0, 2, 2, text}));
        QVERIFY(reports.contains(ProgressReport(
            {0, 2, 1,
             QString("Logging period from dataset %1 not written: it did not arrive whole.").arg(notWritten)})));
        QStringList ids;
        for (const QString& name : QDir(target()).entryList({"*.csv"}, QDir::Files, QDir::Name)) {
            const QStringList lines = readCrlfLines(QDir(target()).filePath(name));
            // Column 1 is the Id, the dataset's number in the whole dump. The start record has no
            // row, so the first period, datasets 1 to 50, gives "2-50", while the Number column
            // would begin at 1 in each file.
            ids << lines.value(1).section(',', 1, 1) + '-' + lines.last().section(',', 1, 1);
            QCOMPARE(lines.size(), 50); // the heading and 49 rows: every dataset of the period
        }
        QCOMPARE(ids, kept);
    }

    // The controller's clock counts unsigned 32-bit seconds: a period across its 2^31st second (January 2038) is
    // written whole, one in 2100 is a period like any other, and a time past 2105 is named as the dataset's own.
    void controllerClockOf32Bits_data()
    {
        QTest::addColumn<qint64>("clock");
        QTest::addColumn<QString>("text"); // {folder} for the target folder
        QTest::addColumn<int>("files");
        // 150 datasets up to 60 s before the clock: the second period's middle on the 2^31st second.
        QTest::newRow("across 2^31") << qint64(0x80000000LL) + 135 << "Wrote 147 records to 3 files in {folder}" << 3;
        // This time needs the 32nd bit and would be negative in a signed 32-bit value. The 147
        // records are the 150 datasets less the three start records.
        QTest::newRow("in 2100") << QDateTime(QDate(2100, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()
                                 << "Wrote 147 records to 3 files in {folder}" << 3;
        // The seconds of this time still fit into 32 unsigned bits, which last until February
        // 2106. It is the year that makes the datasets impossible, so all 150 are refused, the
        // start records included, and no file is opened.
        QTest::newRow("past 2105") << QDateTime(QDate(2106, 1, 1), QTime(6, 0), Qt::UTC).toSecsSinceEpoch()
                                   << "Error reading data: 150 of 150 datasets could not be read; the datasets stay in "
                                      "the controller."
                                   << 0;
    }
    void controllerClockOf32Bits()
    {
        QFETCH(qint64, clock);
        QFETCH(QString, text);
        QFETCH(int, files);
        Simulator simulator({"--generate", "150", "--clock", QString::number(clock)});
        QVERIFY(startController(simulator, {}));
        const ProgressReports reports = download(simulator.device(), target(), QString());
        QCOMPARE(reports.last(), ProgressReport({0, 2, 2, text.replace("{folder}", target())}));
        const QStringList csv = QDir(target()).entryList({"*.csv"}, QDir::Files, QDir::Name);
        QCOMPARE(csv.size(), files);
        // The datasets run from clock - 210 to shortly before clock - 60. In the first row that
        // start is 2^31 - 75, so at one dataset a second the 2^31st second falls on offset 75, the
        // middle of the second period (offsets 50 to 99).
        qint64 previous = clock - 210; // the first start record's time
        for (const QString& name : csv) {
            for (const QString& line : readCrlfLines(QDir(target()).filePath(name)).mid(1)) {
                const qint64 timestamp = line.section(',', 3, 3).toLongLong();
                // The times must rise strictly, also from one file to the next, and stay below the
                // clock. A time that wrapped at 2^31 or got wrong upper bits breaks one of the two
                // bounds. It is read as 64 bits, since a 32-bit int cannot hold it.
                QVERIFY2(timestamp > previous && timestamp < clock, qPrintable(line));
                previous = timestamp;
            }
        }
        if (files == 0) {
            // For a clock of 2106-01-01 06:00:00 the first dataset lies 210 seconds earlier, so
            // the report must name 2106-01-01 05:56:30 UTC. The conversion uses UTC, which keeps
            // the text independent of the machine's time zone.
            const QString first = QDateTime::fromSecsSinceEpoch(clock - 210, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
            QVERIFY(
                reports.contains(ProgressReport({0, 2, 1,
                                                 QString("Dataset 1 has a time the controller cannot have: %1 (%2 UTC)")
                                                     .arg(clock - 210)
                                                     .arg(first)})));
        }
    }

    // Nothing leaves a stalled port: the failed beep keeps the job busy (1 of 2) and the task
    // carries on to the count, which fails as well.
    void stalledPortFailsTheBeepAndCarriesOn()
    {
        BlockedPort stalled;
        QVERIFY(stalled.ready);
        useDevice(stalled.path);
        PMVXComms::setDefaultReadTimeouts(100, 200);
        // The failed init command is reported with value 1 of 2, so it does not end the recording
        // in download(). The end comes with the fourth report, after the count has run into its
        // read timeout.
        QCOMPARE(download(stalled.path, target(), QString()),
                 (ProgressReports{{0, 2, 1, "Error: Could not send init command."},
                                  {0, 2, 1, "Counting datasets ..."},
                                  {0, 2, 1, "Error: Could not read available data."},
                                  {0, 2, 2, "No records available."}}));
        QCOMPARE(targetFiles(), QStringList{});
    }

    // A full disk must not pass for a complete download.
    void fullDiskIsAnError()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString small = work.filePath("small");
        QVERIFY(QDir().mkpath(small));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4k", "tmpfs", small}) != 0)
            QSKIP("cannot mount a tmpfs here");
        Simulator simulator({"--generate", "200"});
        // The result is kept instead of being verified at once: QVERIFY would return from the test
        // and leave the volume mounted inside the temporary folder. For the same reason all checks
        // come after umount.
        const bool started = startController(simulator, {});
        const ProgressReports reports = started ? download(simulator.device(), small, QString()) : ProgressReports{};
        QProcess::execute("umount", {small});
        QVERIFY(started);
        // The simulator runs without a fixed clock here, so the times in the file name are not
        // known. The text is checked at its start, up to the name's prefix, and at its end, where
        // the system's reason stands.
        QVERIFY2(reports.last().text.startsWith("Error writing data: " + small + "/marovex360_"),
                 qPrintable(reports.last().text));
        QVERIFY(reports.last().text.endsWith(": No space left on device"));
        QCOMPARE(reports.last().value, 2);
    }

    void portThatDoesNotExist()
    {
        // A path inside the test's own folder where nothing is ever created. The failure to open
        // is a single report with end value 1, as for a refused call, and the controller still
        // holds the port it was asked to use.
        const QString port = work.filePath("ttyMissing");
        QString portAfter;
        QCOMPARE(download(port, target(), QString(), &portAfter),
                 (ProgressReports{{0, 1, 1, QString("Error: Could not open port %1.").arg(port)}}));
        QCOMPARE(portAfter, port);
    }
};

MAROVEX_GUI_TEST_MAIN(TestDataDownload) // the download draws its profile pictures
#include "tst_datadownload.moc"
