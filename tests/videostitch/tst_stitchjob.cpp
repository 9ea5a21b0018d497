// The Stitch Videos job around the stitch itself: which takes it finds, its options from the INI file, Cancel, a
// take that cannot be read.

#include "../stitching/stitchingtest.h"
#include "phototakes.h"
#include "rigscene.h"
#include "sensorlog.h"
#include "stitchvideo.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Holds one progress callback's arguments, without its Outcome. Tests append them in call order
// and check them once the job has returned; a value equal to `to` stands for a full bar.
struct Report {
    int from, to, value;
    QString text;
};

} // namespace

// Runs the whole job on small rendered clips in a temporary folder and checks its summary, its
// progress texts, its log and the files it leaves. Qt Test calls the slots in the order they are
// declared, and some build on files of earlier ones: CLIP0002 must still be without a video while
// findsTakesWithAllCamerasAndNoVideo and cancelLeavesNothing run, and takesOwnProject then gives
// it one. Later tests copy CLIP0002's clips, so these must stay in place.
class TestVideoStitchJob : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    // Lies two levels below work's "dest". Some tests hand the job "dest" and others this folder
    // itself, so both the search through subfolders and the direct one are covered.
    QString folder;
    // The clips are rendered from this rig and options() derives its settings from it, so the
    // stitch is told the same geometry that the pictures show.
    rigscene::Rig rig;

    // Only builds a path and touches no file: copy("CLIP0002_reef", 1) gives folder +
    // "/CLIP0002_reef_cam1.MOV". Cameras count from 1, and folder must have been set by
    // initTestCase.
    QString copy(const QString& take, int camera) const
    {
        return QString("%1/%2_cam%3.MOV").arg(folder, take).arg(camera);
    }

    // Passes the rig's settings through the same function that reads the INI values. The width is
    // replaced afterwards, so 960 does not go through the check of that setting and the tests
    // stitch far smaller frames than the default of 3840.
    VideoStitchOptions options() const
    {
        VideoStitchOptions chosen = videoStitchOptions(rigscene::stitchSettings(rig));
        chosen.width = 960;
        return chosen;
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if a check here fails, so they
    // can rely on the clips being there.
    void initTestCase()
    {
        // This is rigscene's description of a take to render, not the job's own VideoTake, which
        // findUnstitchedVideoTakes returns.
        rigscene::VideoTake take;
        // cancelLeavesNothing expects this number in the progress text "frame 1 of 12", so change
        // both together.
        take.frames = 12;
        take.picture = QSize(480, 360);
        take.startFrames = {0, 0, 0};
        // Has to come before writeVideoTake and any call of options(), since both work from the
        // rig; controllerStartFromTheDownload reads the size back from here too.
        rig.picture = take.picture;
        folder = work.filePath("dest/DCIM/100MEDIA");
        QVERIFY(QDir().mkpath(folder));
        QStringList paths{copy("CLIP0002_reef", 1), copy("CLIP0002_reef", 2), copy("CLIP0002_reef", 3)};
        QString reason;
        QVERIFY2(rigscene::writeVideoTake(rigscene::makeScene({1440, 720}, 3), rig, take, paths, &reason),
                 qPrintable(reason));
        // A take that misses camera 3, and one stitched before.
        for (int camera = 1; camera <= 3; ++camera) {
            // QFile::copy fails rather than overwrites when the target exists, so each name may be
            // made only once in this folder.
            if (camera < 3)
                QVERIFY(QFile::copy(paths[camera - 1], copy("CLIP0003_reef", camera)));
            QVERIFY(QFile::copy(paths[camera - 1], copy("CLIP0004_reef", camera)));
        }
        // The content is plain text, not a video: a file of this name is enough for the job to
        // pass the take over.
        QVERIFY(stitchingtest::writeAll(folder + "/CLIP0004_reef_360.mp4", "stitched before"));
    }

    // The folder holds three takes, but CLIP0003 lacks its third copy and CLIP0004 has its output
    // file, which leaves CLIP0002 alone.
    void findsTakesWithAllCamerasAndNoVideo()
    {
        const QVector<VideoTake> takes = findUnstitchedVideoTakes(work.filePath("dest"));
        QCOMPARE(takes.size(), 1);
        QCOMPARE(takes[0].name, QString("CLIP0002_reef"));
        // The order matters as well as the names: the copies are expected by camera, 1 to 3.
        QCOMPARE(takes[0].copies,
                 (QStringList{copy("CLIP0002_reef", 1), copy("CLIP0002_reef", 2), copy("CLIP0002_reef", 3)}));
        QCOMPARE(takes[0].outputPath, folder + "/CLIP0002_reef_360.mp4");
    }

    // Each row is one run of optionsFromTheIniFile, and the column names must match its QFETCH
    // names. A missing setting takes its default silently, while a refused one takes the default
    // and logs one warning: "1000" gives 3840 and 1 warning. Blanks around a number are accepted,
    // as " 2880 " shows.
    void optionsFromTheIniFile_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("warnings");
        QTest::newRow("defaults") << QVariantMap() << 3840 << "fast" << 0;
        QTest::newRow("chosen") << QVariantMap{{"VideoStitchWidth", "5760"}, {"VideoStitchPreset", "slow"}} << 5760
                                << "slow" << 0;
        QTest::newRow("2880") << QVariantMap{{"VideoStitchWidth", " 2880 "}} << 2880 << "fast" << 0;
        QTest::newRow("no such width") << QVariantMap{{"VideoStitchWidth", "1000"}} << 3840 << "fast" << 1;
        QTest::newRow("not a number") << QVariantMap{{"VideoStitchWidth", "wide"}} << 3840 << "fast" << 1;
        QTest::newRow("no such preset") << QVariantMap{{"VideoStitchPreset", "turbo"}} << 3840 << "fast" << 1;
    }

    void optionsFromTheIniFile()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(int, width);
        QFETCH(QString, preset);
        QFETCH(int, warnings);
        // Must exist before the options are read, or the warnings counted below would be missed.
        stitchingtest::LogCapture log;
        const VideoStitchOptions chosen = videoStitchOptions(settings);
        QCOMPARE(chosen.width, width);
        QCOMPARE(chosen.preset, preset);
        QCOMPARE(log.lines(QtWarningMsg).size(), warnings);
    }

    // Cancels from within the progress callback, so the stop comes at a known point without any
    // timing. The first text, "Stitching 1 of 1: CLIP0002_reef", does not contain "frame" and lets
    // the job go on; the second, "frame 1 of 12", sets the flag that the cancel function returns
    // from then on.
    void cancelLeavesNothing()
    {
        QVector<Report> reports;
        bool cancel = false;
        const VideoStitchSummary summary = stitchVideoTakes(
            work.filePath("dest"), options(),
            [&](int from, int to, int value, const QString& text, Outcome) {
                reports.append({from, to, value, text});
                // The old value is kept because later texts, such as "Cancelled. ...", do not
                // contain "frame" and would otherwise clear the flag again.
                cancel = cancel || text.contains("frame");
            },
            [&] { return cancel; });
        QVERIFY(summary.stopped);
        QCOMPARE(summary.stitched, 0);
        QCOMPARE(reports.first().text, QString("Stitching 1 of 1: CLIP0002_reef"));
        // Only the start is compared; what follows the comma is left open.
        QVERIFY2(reports.at(1).text.startsWith("Stitching CLIP0002_reef: frame 1 of 12, "),
                 qPrintable(reports.at(1).text));
        QCOMPARE(reports.last().text, QString("Cancelled. Stitched 0/1 video takes."));
        // Even a cancelled job ends with a full bar.
        QCOMPARE(reports.last().value, reports.last().to);
        // QDir::Hidden makes a leftover temporary file show up even if its name starts with a dot.
        // entryList sorts by name, so the result can be compared as a list.
        const QStringList left = QDir(folder).entryList({"*CLIP0002*"}, QDir::Files | QDir::Hidden);
        // The take's own project is kept: it is the rig's geometry, not a part of the video.
        QCOMPARE(left, (QStringList{"CLIP0002_reef_360.pto", "CLIP0002_reef_cam1.MOV", "CLIP0002_reef_cam2.MOV",
                                    "CLIP0002_reef_cam3.MOV"}));
    }

    void takesOwnProject()
    {
        const QString project = folder + "/CLIP0002_reef_360.pto";
        // The cancelled stitch left a project here, and the job would use it instead of writing a
        // new one. The result is ignored because the file is absent when this test runs alone.
        QFile::remove(project);
        stitchingtest::LogCapture log;
        // Gives CLIP0002 its video, so the second run below no longer counts this take.
        QCOMPARE(stitchVideoTakes(folder, options(), [](int, int, int, const QString&, Outcome) {}, {}).stitched, 1);
        QVERIFY(log.lines(QtInfoMsg).contains("CLIP0002_reef: wrote Hugin project " + project + "."));
        QFile file(project);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QStringList images;
        // Collects the picture names from the project's image lines: the text after n" up to the
        // next quote. The expected names have no folder in front.
        for (const QString& line : QString::fromUtf8(written).split('\n')) {
            if (line.startsWith("i "))
                images << line.section("n\"", 1).section('"', 0, 0);
        }
        QCOMPARE(images, (QStringList{"CLIP0002_reef_cam1.MOV", "CLIP0002_reef_cam2.MOV", "CLIP0002_reef_cam3.MOV"}));
        // Stitch Photos leaves a video take's project alone.
        QVERIFY(findUnstitchedTakes(work.filePath("dest")).isEmpty());

        // Another take with a project of its own is stitched from it, and the project stays as it was.
        const QStringList lines = QString::fromUtf8(written).split('\n');
        QStringList twoCameras;
        // Counts image lines only: the left side of the || lets any other line through before
        // ++seen is reached. The first two image lines give 1 and 2 and are kept, the third gives
        // 3 and is dropped.
        int seen = 0;
        for (const QString& line : lines) {
            if (!line.startsWith("i ") || ++seen <= 2)
                twoCameras << line;
        }
        for (int camera = 1; camera <= 3; ++camera) {
            QVERIFY(QFile::copy(copy("CLIP0002_reef", camera), copy("CLIP0005_reef", camera)));
            QVERIFY(QFile::copy(copy("CLIP0002_reef", camera), copy("CLIP0006_reef", camera)));
        }
        QVERIFY(stitchingtest::writeAll(folder + "/CLIP0005_reef_360.pto", twoCameras.join('\n').toUtf8()));
        // This project still names CLIP0002's pictures, yet CLIP0006 is expected to be stitched
        // from it.
        QVERIFY(stitchingtest::writeAll(folder + "/CLIP0006_reef_360.pto", written));
        const VideoStitchSummary summary =
            stitchVideoTakes(folder, options(), [](int, int, int, const QString&, Outcome) {}, {});
        // CLIP0005 and CLIP0006 are the two takes. The first fails on its project of two pictures,
        // which must not keep the other from being stitched.
        QCOMPARE(summary.takes, 2);
        QCOMPARE(summary.stitched, 1);
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("Could not stitch CLIP0005_reef: " + folder +
                              "/CLIP0005_reef_360.pto is not a Hugin project of three pictures."));
        QVERIFY(log.lines(QtInfoMsg).contains("CLIP0006_reef: stitched from its Hugin project " + folder +
                                              "/CLIP0006_reef_360.pto."));
        QVERIFY(QFileInfo::exists(folder + "/CLIP0006_reef_360.mp4"));
        QVERIFY(!QFileInfo::exists(folder + "/CLIP0005_reef_360.mp4"));
        QFile kept(folder + "/CLIP0005_reef_360.pto");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), twoCameras.join('\n').toUtf8());
    }

    // A take without a project of its own gets one from the stitch settings as a photo take does: a copy name that
    // a project line cannot hold fails the take and writes no project, and a fresh profile's three equal yaws give
    // the rig's nominal ones.
    void newProjectFromTheSettings()
    {
        // Each case has a folder of its own, so the job finds just the one take and the counts do
        // not depend on the shared folder.
        const QString quoted = work.filePath("quoted");
        const QString fresh = work.filePath("fresh");
        QVERIFY(QDir().mkpath(quoted));
        QVERIFY(QDir().mkpath(fresh));
        for (int camera = 1; camera <= 3; ++camera) {
            // A project line puts the picture's name between double quotes, so a quote inside the
            // name would end it early. The file system must allow such a name, which Windows does
            // not.
            QVERIFY(QFile::copy(copy("CLIP0002_reef", camera),
                                QString("%1/CLIP0012_re\"ef_cam%2.MOV").arg(quoted).arg(camera)));
            QVERIFY(
                QFile::copy(copy("CLIP0002_reef", camera), QString("%1/CLIP0013_cam%2.MOV").arg(fresh).arg(camera)));
        }
        stitchingtest::LogCapture log;
        const VideoStitchSummary refused =
            stitchVideoTakes(quoted, options(), [](int, int, int, const QString&, Outcome) {}, {});
        QCOMPARE(refused.takes, 1);
        QCOMPARE(refused.stitched, 0);
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("Could not stitch CLIP0012_re\"ef: the name CLIP0012_re\"ef_cam1.MOV cannot be written "
                              "into a Hugin project."));
        // The pattern covers both the project and the video, hidden files included.
        QCOMPARE(QDir(quoted).entryList({"*_360*"}, QDir::Files | QDir::Hidden), QStringList());

        // The yaws are changed in the finished options: the project's angles come from the
        // settings map they carry.
        VideoStitchOptions unset = options();
        for (int camera = 1; camera <= 3; ++camera)
            unset.settings.insert(QString("Camera%1Yaw").arg(camera), "-0");
        // The cancel function below waits for this very path. If the name did not match, the whole
        // take would be stitched before the test went on.
        const QString project = fresh + "/CLIP0013_360.pto";
        // Only the project is wanted: the stitch stops once it is written.
        stitchVideoTakes(
            fresh, unset, [](int, int, int, const QString&, Outcome) {}, [&] { return QFileInfo::exists(project); });
        QFile file(project);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Takes the text between " y" and the next blank of each image line, so " y-120 " gives
        // "-120". The values are compared as text, which is why the first must read "0" and not
        // "-0".
        QStringList yaws;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            if (line.startsWith("i "))
                yaws << line.section(" y", 1).section(' ', 0, 0);
        }
        QCOMPARE(yaws, (QStringList{"0", "-120", "120"}));
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("CLIP0013: camera angles are not set; its Hugin project places the cameras 120 degrees "
                              "apart until they are set."));
    }

    // The download's CSV files below the folder: their video start places cameras whose clocks are an hour apart.
    void controllerStartFromTheDownload()
    {
        const QString dive = work.filePath("apart");
        QVERIFY(QDir().mkpath(dive + "/data"));
        rigscene::VideoTake apart;
        apart.frames = 12;
        apart.picture = rig.picture;
        // Camera 2 runs an hour ahead of camera 1 and camera 3 an hour behind, far more than a
        // clip of 12 frames lasts, so the clocks alone could not line the copies up.
        apart.clockSeconds = {0, 3600, -3600};
        QStringList paths;
        for (int camera = 1; camera <= 3; ++camera)
            paths << QString("%1/CLIP0011_cam%2.MOV").arg(dive).arg(camera);
        QString reason;
        QVERIFY2(rigscene::writeVideoTake(rigscene::makeScene({1440, 720}, 3), rig, apart, paths, &reason),
                 qPrintable(reason));
        // The row marked v carries the video start, 1780308000, which is 10:00:00 UTC and the time
        // the log line below must name. The second row, ten seconds later, has that field empty.
        QVERIFY(stitchingtest::writeAll(dive + "/data/reef_001.csv",
                                        sensorCsvHeader() + "1,40,2026-06-01 10:00:00,1780308000,12,v,0,0,0,0,0\r\n"
                                                            "2,41,2026-06-01 10:00:10,1780308010,22,,4.5,21.0,"
                                                            "90.0,1.0,2.0\r\n"));
        stitchingtest::LogCapture log;
        const VideoStitchSummary summary =
            stitchVideoTakes(dive, options(), [](int, int, int, const QString&, Outcome) {}, {});
        QCOMPARE(summary.stitched, 1);
        QVERIFY(log.lines(QtInfoMsg).contains(
            "CLIP0011: the controller started the cameras together at 2026-06-01 10:00:00 UTC; "
            "their clocks are passed over."));
        QVERIFY(QFileInfo::exists(dive + "/CLIP0011_360.mp4"));
    }

    void unreadableTakeIsReported()
    {
        // The names are right but the content is text, so the take is found and counted and fails
        // only when its copies are read.
        const QString broken = work.filePath("broken");
        QVERIFY(QDir().mkpath(broken));
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY(stitchingtest::writeAll(QString("%1/CLIP0009_cam%2.MOV").arg(broken).arg(camera), "no video"));
        stitchingtest::LogCapture log;
        QVector<Report> reports;
        const VideoStitchSummary summary =
            stitchVideoTakes(broken, options(),
                             [&](int from, int to, int value, const QString& text, Outcome) {
                                 reports.append({from, to, value, text});
                             },
                             {});
        QCOMPARE(summary.takes, 1);
        QCOMPARE(summary.stitched, 0);
        // The take's error comes just before the closing total. The progress text stays short; the
        // reason is in the log's warning, of which only the beginning is checked below.
        QCOMPARE(reports.at(reports.size() - 2).text, QString("Error: Could not stitch CLIP0009."));
        QCOMPARE(reports.last().text, QString("Stitched 0/1 video takes."));
        const QStringList warnings = log.lines(QtWarningMsg).filter("Could not stitch CLIP0009: could not");
        QCOMPARE(warnings.size(), 1);
        QVERIFY(!QFileInfo::exists(broken + "/CLIP0009_360.mp4"));
    }

    // The word "empty" is a marker, not a path: folderProblems swaps it for a real folder and puts
    // that path in place of %1.
    void folderProblems_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::newRow("none chosen") << QString() << "Please choose destination";
        QTest::newRow("missing") << "/nonexistent/dive"
                                 << "Error: The folder /nonexistent/dive does not exist.";
        QTest::newRow("no takes") << "empty"
                                  << "No video takes to stitch in %1.";
    }

    void folderProblems()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        if (folder == "empty") {
            folder = work.filePath("empty");
            // The folder has to exist, or the job would report it as missing instead of finding no
            // takes in it.
            QVERIFY(QDir().mkpath(folder));
            text = text.arg(folder);
        }
        QVector<Report> reports;
        stitchVideoTakes(folder, options(),
                         [&](int from, int to, int value, const QString& said, Outcome) {
                             reports.append({from, to, value, said});
                         },
                         {});
        // With nothing to stitch, a single report both gives the reason and fills the bar.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].text, text);
        QCOMPARE(reports[0].value, reports[0].to);
    }
};

// Supplies main(), which runs the slots. The .moc include has to follow the class because Q_OBJECT
// is used in a source file here, not in a header.
QTEST_MAIN(TestVideoStitchJob)
#include "tst_stitchjob.moc"
