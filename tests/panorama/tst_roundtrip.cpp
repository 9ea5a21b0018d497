// The whole road of a photo take with real pictures: a scene, the rig's three fisheye pictures of it, the copy job
// with stitch settings a few degrees off, Stitch Photos, and the panorama compared with the scene.

#include "../controller/progressrecorder.h"
#include "../stitching/stitchingtest.h"
#include "appcontroller.h"
#include "exiv2support.h"
#include "paths.h"
#include "rigscene.h"
#include "testenv.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// A clean panorama of the scene lies well above this; a camera put in the wrong place leaves large parts of the
// sphere wrong and falls far below it.
constexpr double matchingPsnr = 20.0;

// The folder is the same on each card and below the destination, so it serves for both.
const QString media = QStringLiteral("DCIM/100MEDIA");

// The value of one XMP tag as text, empty when the picture lacks the tag. A file that cannot be
// opened makes Exiv2 throw instead.
QString xmpValue(const QString& path, const char* key)
{
    prepareExiv2();
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    const auto found = image->xmpData().findKey(Exiv2::XmpKey(key));
    return found == image->xmpData().end() ? QString() : QString::fromStdString(found->toString());
}

} // namespace

// The tests share the cards made once in initTestCase and the one settings file. Qt Test runs the
// slots in the order they are declared, and panoramaIsTaggedAsAPhotoSphere needs that: it reads a
// panorama that panoramaMatchesTheScene has made.
class TestRoundTrip : public QObject {
    Q_OBJECT

    testenv::IsolatedHome home;
    QTemporaryDir work;
    QImage scene;
    rigscene::Rig rig;
    QString cards[3];

    // Only the given keys are written; others keep what an earlier row left, so each test passes a
    // full set. The sync puts the values on disk before a controller is made.
    void writeSettings(const QVariantMap& settings)
    {
        QSettings ini(getIniFilePath(), QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
    }

    // The copy job on the three cards in the given order, then Stitch Photos on its destination.
    QString copyAndStitch(const QString& destination, const QStringList& order, ProgressReports* stitching)
    {
        AppController controller;
        controller.copyFiles(order[0], order[1], order[2], destination, QString(), "reef");
        // The copy runs in the global thread pool and has to be over before stitching looks for
        // its files. The wait ends after five minutes at the latest, and its outcome is not looked
        // at here.
        QThreadPool::globalInstance()->waitForDone(300000);
        // Made before stitchPhotos is called, so that the first report is caught as well.
        ProgressRecorder recorder(controller, &AppController::updateStitchProgress);
        controller.stitchPhotos(destination);
        // An empty path means that stitching did not end in time.
        if (!recorder.waitForEnd(300000))
            return QString();
        *stitching = recorder.reports;
        // The path is put together without a look at the disk; whether a panorama is there shows
        // when the caller loads it.
        return destination + '/' + media + "/IMG_0001_reef_pano.jpg";
    }

private slots:
    void initTestCase()
    {
        clearPathCaches();
        iniFilePath = work.filePath("Marovex360.ini");
        logFilePath = work.filePath("Marovex360.log");
        // 1440 by 720 covers the full sphere of 360 by 180 degrees at four pixels a degree.
        scene = rigscene::makeScene({1440, 720}, 7);
        QString reason;
        const QVector<QImage> pictures = rigscene::takePictures(scene, rig, &reason);
        QVERIFY2(pictures.size() == 3, qPrintable(reason));
        for (int k = 0; k < 3; ++k) {
            cards[k] = work.filePath(QString("card%1").arg(k + 1));
            QVERIFY(QDir().mkpath(cards[k] + '/' + media));
            // The name is the same on all three cards, and the three pictures are stitched as the
            // single take IMG_0001.
            QVERIFY(pictures[k].save(cards[k] + '/' + media + "/IMG_0001.JPG", "JPG", 95));
        }
    }

    void panoramaMatchesTheScene_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("matches");
        // The row's name becomes part of its destination folder, and
        // panoramaIsTaggedAsAPhotoSphere looks for this one by name, so both have to change
        // together.
        QTest::newRow("rig a few degrees off") << QString() << true;
        QTest::newRow("yaws never set") << "fresh profile" << true;
        // The rows that must not match show that the comparison can tell a wrongly placed camera
        // at all; without them a threshold set too low would go unnoticed.
        QTest::newRow("cameras 2 and 3 swapped") << "swapped" << false;
        QTest::newRow("yaw counted the other way") << "yaw sign" << false;
        QTest::newRow("roll of the other sense") << "roll sense" << false;
    }

    void panoramaMatchesTheScene()
    {
        QFETCH(QString, fault);
        QFETCH(bool, matches);
        // Cameras 2 and 3 off by a few degrees each way; camera 1 holds the panorama's frame.
        QVariantMap settings = rigscene::stitchSettings(rig, {{0, 0, 0}, {6, 3, -2}, {5, -2, 3}});
        QStringList order{cards[0], cards[1], cards[2]};
        // The settings stay with their camera numbers while the cards change places, so two
        // pictures are stitched with each other's angles.
        if (fault == "swapped")
            order = QStringList{cards[0], cards[2], cards[1]};
        for (int camera = 1; camera <= 3; ++camera) {
            const QString key = QString("Camera%1").arg(camera) + (fault == "roll sense" ? "Roll" : "Yaw");
            // Turns the sign of one angle for each camera: a stored 3 becomes -3.
            if (fault == "yaw sign" || fault == "roll sense")
                settings.insert(key, QString::number(-settings.value(key).toDouble()));
            // All three yaws become -0 and the row still expects a match, so this value must be
            // taken as not set, not as three cameras facing the same way.
            if (fault == "fresh profile")
                settings.insert(key, "-0");
        }
        writeSettings(settings);

        const QString destination = work.filePath(QString("copies %1").arg(QTest::currentDataTag()));
        ProgressReports stitching;
        const QString panorama = copyAndStitch(destination, order, &stitching);
        QVERIFY2(!panorama.isEmpty(), "Stitch Photos did not end");
        QVERIFY(QFileInfo::exists(destination + '/' + media + "/IMG_0001_reef_hugin.pto"));
        // The three pictures count as one take, hence 1 of 1.
        QCOMPARE(stitching.first(), (ProgressReport{0, 1, 0, "Stitching 1 of 1: IMG_0001_reef"}));
        QCOMPARE(stitching.last(), (ProgressReport{0, 1, 1, "Stitched 1/1 photo takes."}));

        const QImage result(panorama);
        // Also fails when stitching ended without writing a panorama, as a missing file loads as a
        // null image.
        QVERIFY(!result.isNull());
        QCOMPARE(result.width(), 2 * result.height());
        const double psnr = rigscene::psnr(result, scene);
        qInfo("%s: %.1f dB", QTest::currentDataTag(), psnr);
        // The two limits leave a gap: a good panorama needs more than 20 dB and a faulty one must
        // stay below 16, so a value between them fails either way.
        if (matches)
            QVERIFY2(psnr > matchingPsnr, qPrintable(QString("%1 dB").arg(psnr)));
        else
            QVERIFY2(psnr < matchingPsnr - 4, qPrintable(QString("%1 dB").arg(psnr)));
    }

    void panoramaIsTaggedAsAPhotoSphere()
    {
        // Made by the first row of panoramaMatchesTheScene; run alone, this test finds no picture.
        const QString panorama = work.filePath("copies rig a few degrees off/" + media + "/IMG_0001_reef_pano.jpg");
        const QImage picture(panorama);
        QVERIFY(!picture.isNull());
        const QString width = QString::number(picture.width());
        const QString height = QString::number(picture.height());
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.ProjectionType"), QString("equirectangular"));
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.UsePanoramaViewer"), QString("True"));
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.FullPanoWidthPixels"), width);
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.FullPanoHeightPixels"), height);
        // A cropped area as large as the whole panorama, with both offsets 0, says that the
        // picture covers the full sphere.
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.CroppedAreaImageWidthPixels"), width);
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.CroppedAreaImageHeightPixels"), height);
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.CroppedAreaLeftPixels"), QString("0"));
        QCOMPARE(xmpValue(panorama, "Xmp.GPano.CroppedAreaTopPixels"), QString("0"));
    }

    void copyJobSaysWhyATakeHasNoProject()
    {
        // The second card missed the take.
        const QString lone = work.filePath("card2 without the take");
        // The folder is there but empty, so what is missing is the picture and not the card.
        QVERIFY(QDir().mkpath(lone + '/' + media));
        // Written anew, because the last row of the panorama test left its settings with the rolls
        // reversed.
        writeSettings(rigscene::stitchSettings(rig));
        // Starts before the job so that its warnings are caught.
        stitchingtest::LogCapture log;
        const QString destination = work.filePath("copies without camera 2");
        {
            // The block ends the controller's life before the files and the log are looked at.
            AppController controller;
            controller.copyFiles(cards[0], lone, cards[2], destination, QString(), "reef");
            QThreadPool::globalInstance()->waitForDone(300000);
        }
        QVERIFY(!QFileInfo::exists(destination + '/' + media + "/IMG_0001_reef_hugin.pto"));
        // Compares the whole filtered list, so a second warning about Hugin would fail as well as
        // a missing one.
        QCOMPARE(log.lines(QtWarningMsg).filter("Hugin"),
                 QStringList{"No Hugin project for IMG_0001_reef: no picture from camera 2."});
    }
};

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
