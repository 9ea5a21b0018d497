// The panoramas of matched photo takes get their sensor values, whether Stitch Photos made them before the match
// or after it, through the application controller's jobs.
#include "../panorama/panoramafixture.h"
#include "../sensors/sensorfixture.h"
#include "appcontroller.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace panoramafixture;
using namespace sensorfixture;

namespace {

void waitForJobs()
{
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::processEvents();
}

} // namespace

class TestSensorPanorama : public QObject {
    Q_OBJECT
private slots:
    void panoramasBeforeAndAfterTheMatch();
};

void TestSensorPanorama::panoramasBeforeAndAfterTheMatch()
{
    QTemporaryDir dir;
    const QString takes = dir.filePath("takes"), data = dir.filePath("data"), folder = takes + "/DCIM/100GOPRO/";
    QDir().mkpath(data);
    const qint64 t = cameraStart();
    QVERIFY(writePhotoTake(folder, "P0010001", t + 100));
    QVERIFY(writePhotoTake(folder, "P0010002", t + 130));
    int number = 0;
    const QStringList sentences = periodSentences(
        t + 2, 200, {{'p', t + 112, "12.34,18.50,271.25,3.5,-4.0,0.000"}, {'p', t + 142, "8.00,19.00,90.0,1.0,2.0,0"}},
        &number);
    QVERIFY(writeCsvFiles(sentences, data, QString()).error.isEmpty());

    // Two takes are too few to find the offset: it is given, as in the window's field.
    // Stitched before the match.
    const QString first = folder + "P0010001_reef_pano.jpg";
    QVERIFY(writePanorama(first));
    AppController controller;
    controller.matchSensorData(takes, data, 2.0, false, "12", -1);
    waitForJobs();
    QMap<QString, QString> tags = pictureTags(first);
    QCOMPARE(tags.value("Xmp.GPano.PoseHeadingDegrees"), QStringLiteral("271.25"));
    QCOMPARE(tags.value("Xmp.GPano.PosePitchDegrees"), QStringLiteral("-4"));
    QCOMPARE(tags.value("Xmp.GPano.PoseRollDegrees"), QStringLiteral("3.5"));
    QCOMPARE(tags.value("Exif.Photo.WaterDepth"), QStringLiteral("1234/100"));
    QCOMPARE(tags.value("Exif.Photo.Temperature"), QStringLiteral("1850/100"));
    const QByteArray tagged = readFile(first);

    // Stitched after it: Stitch Photos' end tags the new panorama and leaves the other as it is.
    const QString second = folder + "P0010002_reef_pano.jpg";
    QVERIFY(writePanorama(second));
    controller.stitchPhotos(takes);
    waitForJobs();
    tags = pictureTags(second);
    QCOMPARE(tags.value("Xmp.GPano.PoseHeadingDegrees"), QStringLiteral("90"));
    QCOMPARE(tags.value("Exif.Photo.WaterDepth"), QStringLiteral("800/100"));
    QCOMPARE(readFile(first), tagged);

    // A second match writes nothing, panoramas included.
    const QMap<QString, QByteArray> before = snapshot(takes);
    controller.matchSensorData(takes, data, 2.0, false, "12", -1);
    waitForJobs();
    QCOMPARE(snapshot(takes), before);
}

MAROVEX_TEST_MAIN(TestSensorPanorama)
#include "tst_sensorpanorama.moc"
