// The Stitch Photos job on a destination folder: which takes it finds, what it reports, what it leaves behind.

#include "../stitching/stitchingtest.h"
#include "huginproject.h"
#include "rigscene.h"
#include "stitchjob.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>

namespace {

// One call of the job's progress callback. Equality covers all four fields, so a test can compare
// the whole sequence of calls, in order, with a literal list.
struct Report {
    int from, to, value;
    QString text;
    bool operator==(const Report& other) const
    {
        return from == other.from && to == other.to && value == other.value && text == other.text;
    }
};

// Lists folders as well as files, hidden ones included, so an empty folder left behind shows up
// too. The paths are relative to the folder, and links to folders are not entered.
QStringList allFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so lists can only be compared once sorted.
    files.sort();
    return files;
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a Report that differs. It must stand in namespace QTest ahead of the first
// comparison. QCOMPARE frees the returned text with delete[], which is why qstrdup makes the copy.
// The report's text goes in last, so a "%1" within it is not filled by a later arg().
template <> char* toString(const Report& report)
{
    return qstrdup(QString("(%1, %2, %3, %4)")
                       .arg(report.from)
                       .arg(report.to)
                       .arg(report.value)
                       .arg(report.text)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// The pictures are rendered once and shared by all tests; folders and recorded reports are new for
// each test and each data row. TMPDIR points into the test's own folder, so a test can look at
// what the stitching tools put there while they run and check that nothing remains.
class TestStitchJob : public QObject {
    Q_OBJECT

    testenv::IsolatedHome home;
    QScopedPointer<QTemporaryDir> dir;
    QString destination;
    QString temporary;
    QByteArray savedTmpdir;
    QVector<QImage> pictures;
    QVector<Report> reports;

    // Appends each progress call to reports. The outcome argument is dropped, so the tests compare
    // range, value and text only.
    StitchProgress recorder()
    {
        return [this](int from, int to, int value, const QString& text, Outcome) {
            reports.append({from, to, value, text});
        };
    }

    // A take as the copy job leaves it: three pictures and their Hugin project. A broken take's second picture
    // was replaced afterwards by one of another size, which the tools refuse.
    void makeTake(const QString& folder, const QString& take, bool broken = false)
    {
        QVERIFY(QDir().mkpath(folder));
        // For example, take "IMG_0001" and camera 2 give "IMG_0001_reef_cam2.JPG".
        const auto picture = [&](int camera) {
            return folder + '/' + take + "_reef_cam" + QString::number(camera) + ".JPG";
        };
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY(pictures[camera - 1].save(picture(camera), "JPG", 95));
        // The project is built up through one HuginProjects object, told of each camera's copy
        // once that picture is on disk.
        HuginProjects projects;
        for (int camera = 1; camera <= 3; ++camera)
            projects.photoCopied(camera, picture(camera), rigscene::stitchSettings({}));
        QVERIFY(QFileInfo::exists(folder + '/' + take + "_reef_hugin.pto"));
        // Must come after the project is written: the project then still describes 200 x 150
        // pictures while camera 2's file has 100 x 75.
        if (broken)
            QVERIFY(pictures[1].scaled(100, 75).save(picture(2), "JPG", 95));
    }

private slots:
    void initTestCase()
    {
        rigscene::Rig rig;
        rig.picture = QSize(200, 150);
        QString reason;
        pictures = rigscene::takePictures(rigscene::makeScene({720, 360}, 3), rig, &reason);
        QVERIFY2(pictures.size() == 3, qPrintable(reason));
        // Taken here because this runs once, before the first init() changes the variable.
        savedTmpdir = qgetenv("TMPDIR");
    }

    void init()
    {
        // Replacing the pointer deletes the previous test's folder with all its content.
        dir.reset(new QTemporaryDir);
        destination = dir->filePath("copies");
        temporary = dir->filePath("tmp");
        QVERIFY(QDir().mkpath(destination) && QDir().mkpath(temporary));
        // The tools started by the job inherit this variable.
        qputenv("TMPDIR", QFile::encodeName(temporary));
        reports.clear();
    }

    void cleanup() { qputenv("TMPDIR", savedTmpdir); }

    void findsEveryTakeWithoutItsPanorama()
    {
        // IMG_0002 stands before IMG_0001 so that creation order differs from the expected, sorted
        // order. The files hold just "x": the search has to work from names and places alone.
        const QStringList files = {"DCIM/100MEDIA/IMG_0002_reef_hugin.pto", "DCIM/100MEDIA/IMG_0001_reef_hugin.pto",
                                   "DCIM/101MEDIA/deeper/IMG_0003_hugin.pto",
                                   // stitched before
                                   "DCIM/100MEDIA/IMG_0004_reef_hugin.pto", "DCIM/100MEDIA/IMG_0004_reef_pano.jpg",
                                   // not takes
                                   ".trash/IMG_0005_hugin.pto", "DCIM/100MEDIA/.IMG_0006_hugin.pto",
                                   "DCIM/100MEDIA/IMG_0007_hugin.pto.bak", "DCIM/100MEDIA/IMG_0008_reef_giga.JPG.pano"};
        for (const QString& file : files) {
            const QString path = QDir(destination).filePath(file);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()) && stitchingtest::writeAll(path, "x"));
        }
        // A link to a folder elsewhere is not followed.
        QVERIFY(stitchingtest::writeAll(dir->filePath("IMG_0009_hugin.pto"), "x"));
        // The link leads to the folder that contains the destination itself, so following it would
        // turn up IMG_0009 and then the destination's own takes again.
        QVERIFY(QFile::link(dir->path(), destination + "/DCIM/elsewhere"));

        QStringList found;
        for (const PhotoTake& take : findUnstitchedTakes(destination)) {
            found << QDir(destination).relativeFilePath(take.projectPath);
            // The panorama belongs beside its project: IMG_0001_reef_hugin.pto goes with
            // IMG_0001_reef_pano.jpg.
            QCOMPARE(take.panoramaPath, QFileInfo(take.projectPath).path() + '/' + take.name + "_pano.jpg");
        }
        QCOMPARE(found, (QStringList{"DCIM/100MEDIA/IMG_0001_reef_hugin.pto", "DCIM/100MEDIA/IMG_0002_reef_hugin.pto",
                                     "DCIM/101MEDIA/deeper/IMG_0003_hugin.pto"}));
    }

    void stitchesEveryTakeAndNamesTheFailures()
    {
        makeTake(destination + "/DCIM/100MEDIA", "IMG_0001");
        makeTake(destination + "/DCIM/100MEDIA", "IMG_0002", true);
        // Taken after both takes are in place, so any difference later comes from the job.
        const QStringList before = allFiles(destination);
        stitchingtest::LogCapture log;
        const StitchSummary summary = stitchPhotoTakes(destination, recorder(), {});
        QCOMPARE(summary.takes, 2);
        QCOMPARE(summary.stitched, 1);
        // The value counts takes dealt with, failed ones included: 0 and 1 as each take starts, 2
        // after the second fails. The closing report fills its own range, 0 to 1.
        QCOMPARE(reports, (QVector<Report>{{0, 2, 0, "Stitching 1 of 2: IMG_0001_reef"},
                                           {0, 2, 1, "Stitching 2 of 2: IMG_0002_reef"},
                                           {0, 2, 2, "Error: Could not stitch IMG_0002_reef."},
                                           {0, 1, 1, "Stitched 1/2 photo takes."}}));
        const QStringList warnings = log.lines(QtWarningMsg).filter("Could not stitch");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith("Could not stitch IMG_0002_reef: nona failed: ") &&
                     warnings[0].contains("changed dimensions"),
                 qPrintable(warnings[0]));
        // Only the panorama is new; the tools' files went into a temporary folder that is gone.
        QStringList after = before;
        after << "DCIM/100MEDIA/IMG_0001_reef_pano.jpg";
        after.sort();
        QCOMPARE(allFiles(destination), after);
        QCOMPARE(allFiles(temporary), QStringList());
        const QImage panorama(destination + "/DCIM/100MEDIA/IMG_0001_reef_pano.jpg");
        QCOMPARE(panorama.width(), 2 * panorama.height());
    }

    void panoramaThatAppearsMeanwhileIsKept()
    {
        makeTake(destination, "IMG_0003");
        const QString panorama = destination + "/IMG_0003_reef_pano.jpg";
        // Someone else's panorama arrives while the tools run (once the blend is there).
        const auto other = [&] {
            if (!QFileInfo::exists(panorama) && !allFiles(temporary).filter("panorama.jpg").isEmpty())
                stitchingtest::writeAll(panorama, "someone else's");
            return false;
        };
        stitchingtest::LogCapture log;
        // The take does not count as stitched, although its blend was made.
        QCOMPARE(stitchPhotoTakes(destination, recorder(), other).stitched, 0);
        QCOMPARE(stitchingtest::readAll(panorama), QByteArray("someone else's"));
        QCOMPARE(log.lines(QtWarningMsg).filter("appeared meanwhile").size(), 1);
        QCOMPARE(reports.last().text, QString("Stitched 0/1 photo takes."));
    }

    void stopEndsTheJobAndLeavesNothing()
    {
        makeTake(destination, "IMG_0004");
        makeTake(destination, "IMG_0005");
        const QStringList before = allFiles(destination);
        // With ++asked > 3 the first three questions get false and the fourth gets true.
        std::atomic<int> asked{0};
        // The stop comes while the first take's tools run.
        const StitchSummary summary = stitchPhotoTakes(destination, recorder(), [&] { return ++asked > 3; });
        QVERIFY(summary.stopped);
        QCOMPARE(summary.stitched, 0);
        // One report for the start of the first take and one for the cancellation; the second take
        // is never announced, yet it counts in "0/2".
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.last(), (Report{0, 1, 1, "Cancelled. Stitched 0/2 photo takes."}));
        QCOMPARE(allFiles(destination), before);
        QCOMPARE(allFiles(temporary), QStringList());
    }

    void refusals_data()
    {
        // The folder is relative to the test's folder, an empty path leaves PATH alone, and %1 in
        // the text stands for the full target path.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("no folder chosen") << ""
                                          << ""
                                          << "Please choose destination";
        QTest::newRow("folder gone") << "gone"
                                     << ""
                                     << "Error: The folder %1 does not exist.";
        QTest::newRow("nothing to stitch") << "copies"
                                           << ""
                                           << "No photo takes to stitch in %1.";
        QTest::newRow("tools missing") << "copies"
                                       << "empty"
                                       << "Stitching photos needs Hugin's command-line tools: "
                                          "sudo apt install hugin-tools enblend";
    }

    void refusals()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(QString, text);
        // A complete take beside the target, which the job must leave alone in every row.
        makeTake(dir->filePath("elsewhere"), "IMG_0006");
        // Only this row needs a take in the destination; without one the job would report that
        // there is nothing to stitch.
        if (path == "empty") {
            makeTake(destination, "IMG_0007");
            QVERIFY(QDir().mkpath(dir->filePath("empty")));
        }
        const QByteArray savedPath = qgetenv("PATH");
        // PATH then names a single empty folder, so no tool can be found.
        if (!path.isEmpty())
            qputenv("PATH", QFile::encodeName(dir->filePath(path)));
        const QString target = folder.isEmpty() ? QString() : dir->filePath(folder);
        // Covers the whole test folder, so a created "gone" folder or a leftover temporary file
        // would show as well.
        const QStringList before = allFiles(dir->path());
        const StitchSummary summary = stitchPhotoTakes(target, recorder(), {});
        // Restored ahead of the checks, because a failing QCOMPARE returns at once and would leave
        // the later tests without their tools.
        qputenv("PATH", savedPath);
        QCOMPARE(summary.stitched, 0);
        // Only texts with a placeholder go through arg(), which warns when there is none to fill.
        QCOMPARE(reports, (QVector<Report>{{0, 1, 1, text.contains("%1") ? text.arg(target) : text}}));
        QCOMPARE(allFiles(dir->path()), before);
    }
};

QTEST_GUILESS_MAIN(TestStitchJob)
#include "tst_stitchjob.moc"
