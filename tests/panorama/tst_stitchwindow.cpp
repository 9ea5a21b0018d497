// Stitch Photos from the real window on the real controller: the button, the bar and Cancel, with Hugin's tools
// and without them.

#include "../views/windowscene.h"
#include "huginproject.h"
#include "rigscene.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

// Operates the application's window by object name: a test fills a temporary folder with takes,
// enters it as the destination, clicks, and waits for the text beside the progress bar. Waiting is
// needed because the click returns before the stitching is done. The pictures are rendered once in
// initTestCase, and each test has its own folder and its own WindowScene.
class TestStitchWindow : public QObject {
    Q_OBJECT

    QVector<QImage> pictures;

    // Takes as the copy job leaves them in folder: pictures and their Hugin project.
    void makeTakes(const QString& folder, int takes)
    {
        QVERIFY(QDir().mkpath(folder));
        HuginProjects projects;
        for (int take = 1; take <= takes; ++take) {
            for (int camera = 1; camera <= 3; ++camera) {
                // Take 2, camera 3 gives IMG_0002_reef_cam3.JPG.
                const QString copy =
                    folder + QString("/IMG_%1_reef_cam%2.JPG").arg(take, 4, 10, QChar('0')).arg(camera);
                QVERIFY(pictures[camera - 1].save(copy, "JPG", 95));
                projects.photoCopied(camera, copy, rigscene::stitchSettings({}));
            }
        }
        // One HuginProjects object receives the copies of all takes and must still write one
        // project for each.
        QCOMPARE(QDir(folder).entryList({"*_hugin.pto"}).size(), takes);
    }

private slots:
    void initTestCase()
    {
        WindowScene::prepareProcess();
        rigscene::Rig rig;
        rig.picture = QSize(200, 150);
        QString reason;
        pictures = rigscene::takePictures(rigscene::makeScene({720, 360}, 5), rig, &reason);
        QVERIFY2(pictures.size() == 3, qPrintable(reason));
    }

    void stitchesTheDestinationsTakes()
    {
        QTemporaryDir work;
        makeTakes(work.filePath("DCIM/100MEDIA"), 2);
        WindowScene scene;
        QVERIFY(scene.load());
        scene.set("destinationFilesText", "text", work.path());
        QVERIFY(scene.click("stitchPhotosButton"));
        // Checked straight after the click: leaving is blocked as long as the job runs.
        QVERIFY(!scene.value("exitButton", "enabled").toBool());
        // Up to two minutes, as the real tools run for both takes.
        QVERIFY(scene.waitForValue("stitchProgress", "text", "Stitched 2/2 photo takes.", 120000));
        QVERIFY(!scene.value("cancelStitchingButton", "enabled").toBool());
        QVERIFY(scene.value("exitButton", "enabled").toBool());
        QCOMPARE(QDir(work.filePath("DCIM/100MEDIA")).entryList({"*_pano.jpg"}),
                 (QStringList{"IMG_0001_reef_pano.jpg", "IMG_0002_reef_pano.jpg"}));
        // Nothing left to do: the next click says so.
        QVERIFY(scene.click("stitchPhotosButton"));
        QVERIFY(scene.waitForValue("stitchProgress", "text", "No photo takes to stitch in " + work.path() + "."));
    }

    void cancelStopsAfterNoMoreThanTheRunningTake()
    {
        QTemporaryDir work;
        makeTakes(work.path(), 3);
        WindowScene scene;
        QVERIFY(scene.load());
        scene.set("destinationFilesText", "text", work.path());
        QVERIFY(scene.click("stitchPhotosButton"));
        // How far the job gets before the cancel arrives depends on timing, so the checks below
        // accept any count of stitched takes under three.
        QVERIFY(scene.click("cancelStitchingButton"));
        QVERIFY(scene.waitFor([&] { return scene.value("stitchProgress", "text").toString().startsWith("Cancelled."); },
                              120000));
        QVERIFY2(scene.value("stitchProgress", "text").toString().endsWith("/3 photo takes."),
                 qPrintable(scene.value("stitchProgress", "text").toString()));
        QVERIFY(QDir(work.path()).entryList({"*_pano.jpg"}).size() < 3);
        QVERIFY(scene.value("stitchPhotosButton", "enabled").toBool());
    }

    void withoutTheToolsTheButtonSaysWhatToInstall()
    {
        QTemporaryDir work;
        makeTakes(work.path(), 1);
        const QByteArray path = qgetenv("PATH");
        // This folder is never created, so no tool can be found through PATH.
        qputenv("PATH", QFile::encodeName(work.filePath("no tools here")));
        WindowScene scene;
        QVERIFY(scene.load());
        scene.set("destinationFilesText", "text", work.path());
        QVERIFY(scene.click("stitchPhotosButton"));
        // The result is kept and checked only after PATH is restored, since a failing QVERIFY
        // would return with the changed PATH in place.
        const bool told = scene.waitForValue("stitchProgress", "text",
                                             "Stitching photos needs Hugin's command-line tools: sudo apt install "
                                             "hugin-tools enblend");
        qputenv("PATH", path);
        QVERIFY(told);
        QVERIFY(QDir(work.path()).entryList({"*_pano.jpg"}).isEmpty());
        // A refused job must leave the button ready for another try.
        QVERIFY(scene.value("stitchPhotosButton", "enabled").toBool());
    }
};

// A window needs a GUI application object, which the guiless variant does not create.
QTEST_MAIN(TestStitchWindow)
#include "tst_stitchwindow.moc"
