/*
 * Tags small panoramas with a camera pose and reads the result back, both as tag values and as raw
 * bytes. Each test makes its own picture in its own temporary folder, so the tests share nothing
 * and can run in any order. Together they cover a first tagging, a second one with and without
 * force, values that are unknown or out of range, and files that cannot be tagged.
 */
#include "panoramafixture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small panorama as Stitch Photos leaves it.
QString writePanorama(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("P0010001_reef_pano.jpg"));
    // An empty path tells the test that the picture could not be saved or tagged.
    return panoramafixture::writePanorama(path) ? path : QString();
}

// Five doubles in a row, so a mixed-up order still compiles: heading, pitch, roll, depth,
// temperature. NaN stands for a value that is not known.
PanoramaPose pose(double heading, double pitch, double roll, double depth, double temperature)
{
    PanoramaPose p;
    p.heading = heading;
    p.pitch = pitch;
    p.roll = roll;
    p.depth = depth;
    p.temperature = temperature;
    return p;
}

} // namespace

class TestPose : public QObject {
    Q_OBJECT
private slots:
    void tagsThePanorama();
    void keepsAPoseUnlessForced();
    void leavesOutWhatIsNotKnown();
    void refusesWhatIsNoPicture();
};

void TestPose::tagsThePanorama()
{
    QTemporaryDir dir;
    const QString path = writePanorama(dir);
    QVERIFY(!path.isEmpty());
    QString reason;
    QCOMPARE(addPanoramaPose(path, pose(271.25, -4.5, 3.5, 12.34, 18.5), false, &reason), PoseTagResult::Tagged);
    const QMap<QString, QString> values = panoramafixture::pictureTags(path);
    QCOMPARE(values.value("Xmp.GPano.PoseHeadingDegrees"), QStringLiteral("271.25"));
    QCOMPARE(values.value("Xmp.GPano.PosePitchDegrees"), QStringLiteral("-4.5"));
    QCOMPARE(values.value("Xmp.GPano.PoseRollDegrees"), QStringLiteral("3.5"));
    // The EXIF values are fractions over 100, so 12.34 becomes 1234/100, while the XMP angles
    // above are plain decimal text.
    QCOMPARE(values.value("Exif.Photo.WaterDepth"), QStringLiteral("1234/100"));
    QCOMPARE(values.value("Exif.Photo.Temperature"), QStringLiteral("1850/100"));
    QCOMPARE(values.value("Exif.GPSInfo.GPSImgDirection"), QStringLiteral("27125/100"));
    // M marks the direction as counted from magnetic north, T would be true north.
    QCOMPARE(values.value("Exif.GPSInfo.GPSImgDirectionRef"), QStringLiteral("M"));
    QCOMPARE(values.value("Exif.GPSInfo.GPSVersionID"), QStringLiteral("2 3 0 0"));
    // Still a photo sphere, and nothing left beside it.
    QCOMPARE(values.value("Xmp.GPano.ProjectionType"), QStringLiteral("equirectangular"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"P0010001_reef_pano.jpg"});
    QVERIFY(!QImage(path).isNull());
}

void TestPose::keepsAPoseUnlessForced()
{
    QTemporaryDir dir;
    const QString path = writePanorama(dir);
    QString reason;
    QCOMPARE(addPanoramaPose(path, pose(10, 0, 0, 5, 20), false, &reason), PoseTagResult::Tagged);
    // Kept as bytes, since the refused second call must leave the file exactly as it is and not
    // merely keep its tags.
    const QByteArray tagged = readFile(path);
    QCOMPARE(addPanoramaPose(path, pose(200, 0, 0, 9, 21), false, &reason), PoseTagResult::AlreadyTagged);
    QCOMPARE(readFile(path), tagged);
    QCOMPARE(addPanoramaPose(path, pose(200, 0, 0, 9, 21), true, &reason), PoseTagResult::Tagged);
    QCOMPARE(panoramafixture::pictureTags(path).value("Xmp.GPano.PoseHeadingDegrees"), QStringLiteral("200"));
    QCOMPARE(panoramafixture::pictureTags(path).value("Exif.Photo.WaterDepth"), QStringLiteral("900/100"));
}

void TestPose::leavesOutWhatIsNotKnown()
{
    QTemporaryDir dir;
    const QString path = writePanorama(dir);
    QString reason;
    // A heading of a full turn is north; a pitch beyond the vertical is no pose.
    QCOMPARE(addPanoramaPose(path, pose(360.0, 95.0, qQNaN(), qQNaN(), 17.0), false, &reason), PoseTagResult::Tagged);
    const QMap<QString, QString> values = panoramafixture::pictureTags(path);
    // 360 is brought into the range from 0 and becomes 0.
    QCOMPARE(values.value("Xmp.GPano.PoseHeadingDegrees"), QStringLiteral("0"));
    // The pitch of 95 is dropped on its own; the call still succeeds with the two usable values,
    // heading and temperature.
    QVERIFY(!values.contains("Xmp.GPano.PosePitchDegrees"));
    QVERIFY(!values.contains("Xmp.GPano.PoseRollDegrees"));
    QVERIFY(!values.contains("Exif.Photo.WaterDepth"));
    QCOMPARE(values.value("Exif.Photo.Temperature"), QStringLiteral("1700/100"));
}

void TestPose::refusesWhatIsNoPicture()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("P0010001_reef_pano.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("no picture") == 10);
    // Closing flushes the text to disk, where the call below and the final comparison read it.
    file.close();
    QString reason;
    QCOMPARE(addPanoramaPose(path, pose(10, 0, 0, 5, 20), false, &reason), PoseTagResult::Failed);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readFile(path), QByteArray("no picture"));
    QCOMPARE(addPanoramaPose(dir.filePath("missing.jpg"), pose(10, 0, 0, 5, 20), false, &reason),
             PoseTagResult::Failed);
}

QTEST_GUILESS_MAIN(TestPose)
#include "tst_pose.moc"
