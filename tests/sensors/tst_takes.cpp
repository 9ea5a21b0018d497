/*
 * Checks how takes are found from the names of the copied files and how each take gets its camera
 * time. The movie header reader is tested alone on synthetic files, then findTakes on a folder of
 * good and misleading names. Finally both are used together through takeCameraTime, which has to
 * choose between cameras and between sources of time. Each test builds its files in its own
 * temporary folder, so their order does not matter.
 */
#include "sensorfixture.h"
#include "takes.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace sensorfixture;

class TestTakes : public QObject {
    Q_OBJECT
private slots:
    void movieCreationTime_data();
    void movieCreationTime();
    void findsTakesByTheCopyNames();
    void cameraTimeSources();
};

void TestTakes::movieCreationTime_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    const qint64 t = cameraStart();
    QTest::newRow("version 0") << movieBytes(t) << true;
    QTest::newRow("version 1") << movieBytes(t, 1) << true;
    QTest::newRow("media box with a 64-bit size") << movieBytes(t, 0, true) << true;
    // A creation time of zero counts as not set, not as a date at the start of the epoch.
    QTest::newRow("no time set") << movieBytes(0) << false;
    QTest::newRow("no movie box") << box("ftyp", "qt  ") + box("mdat", QByteArray(100, 'x')) << false;
    // A truncated copy must fail cleanly instead of giving a time from incomplete data.
    QTest::newRow("cut off inside the media") << movieBytes(t).left(1000) << false;
    // The inner box claims 0xffffffff bytes while its parent holds just the 8 bytes of its header.
    // The size therefore has to be checked against the parent before it is followed.
    QTest::newRow("box larger than its parent") << box("moov", QByteArray("\xff\xff\xff\xffmvhd", 8)) << false;
    QTest::newRow("not a movie") << QByteArray("just some text that is no movie at all") << false;
}

void TestTakes::movieCreationTime()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("G0010001_cam1.MOV"));
    QVERIFY(writeFile(path, content));
    qint64 seconds = 0;
    // The leading :: is needed because the slot of the same name hides the global function inside
    // this class.
    QCOMPARE(::movieCreationTime(path, &seconds), found);
    // The time is compared only when one was found; for the other rows the return value is the
    // whole result.
    if (found)
        QCOMPARE(seconds, cameraStart());
}

void TestTakes::findsTakesByTheCopyNames()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("DCIM/100GOPRO"));
    // The first seven names are copies and give four takes. The other seven must be ignored, among
    // them a camera number 4 and an extension in lower case.
    const QStringList names{
        "G0010001_reef_cam1.JPG", "G0010001_reef_cam2.JPG", "G0010001_reef_cam3.JPG", "G0010001_reef_cam1.DNG",
        "G0010001-1_reef_cam1.JPG", // the same card name copied again
        "G0010001_reef_cam1.MOV",   // a video of the same stem is a take of its own
        "G0020002_cam2.MOV",        // copied without a project name
        // the copy job's and the match's other files
        "G0010001_reef_cam1.MOV.jpg", "G0010001_reef_cam1.JPG.xmp", "G0010001_reef_hugin.pto",
        "G0010001_reef_sensors.json", "G0010001_reef_cam4.JPG", "G0010001_reef_cam1.jpg", "notes.txt"};
    for (const QString& name : names)
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, "x"));

    // The search starts at the top folder, so it has to descend to DCIM/100GOPRO by itself.
    const QVector<Take> takes = findTakes(dir.path());
    QStringList found;
    for (const Take& take : takes) {
        QStringList copies;
        for (const TakeCopy& copy : take.copies)
            copies << QStringLiteral("%1:%2").arg(copy.camera).arg(QFileInfo(copy.path).fileName());
        found << QStringLiteral("%1 %2 [%3]")
                     .arg(take.kind == TakeKind::Photo ? "photo" : "video", take.name(), copies.join(' '));
        QCOMPARE(QFileInfo(take.basePath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    }
    // The order is part of the check. The name with -1 comes first because '-' sorts before '_',
    // and a photo take precedes the video of the same name. Within a take the copies go by camera,
    // with the JPG before the DNG.
    QCOMPARE(found, QStringList({
                        "photo G0010001-1_reef [1:G0010001-1_reef_cam1.JPG]",
                        "photo G0010001_reef [1:G0010001_reef_cam1.JPG 1:G0010001_reef_cam1.DNG "
                        "2:G0010001_reef_cam2.JPG 3:G0010001_reef_cam3.JPG]",
                        "video G0010001_reef [1:G0010001_reef_cam1.MOV]",
                        "video G0020002 [2:G0020002_cam2.MOV]",
                    }));
}

void TestTakes::cameraTimeSources()
{
    QTemporaryDir dir;
    const qint64 t = cameraStart();
    // Camera 1 wrote no time: camera 2's counts.
    QVERIFY(writeJpeg(copyPath(dir.path(), "P1", 1, "JPG"), 0, false));
    // Cameras 2 and 3 differ by 4 s, so the result shows which of them was used: the first camera
    // that has a time.
    QVERIFY(writeJpeg(copyPath(dir.path(), "P1", 2, "JPG"), t + 5));
    QVERIFY(writeJpeg(copyPath(dir.path(), "P1", 3, "JPG"), t + 9));
    // A movie without a header time falls back to the copy's modification time.
    QVERIFY(writeFile(copyPath(dir.path(), "V1", 1, "MOV"), movieBytes(0)));
    // setFileTime works only on an open file, hence the open before it and the close after it.
    QFile movie(copyPath(dir.path(), "V1", 1, "MOV"));
    QVERIFY(movie.open(QIODevice::ReadWrite));
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(t + 600);
    QVERIFY(movie.setFileTime(modified, QFileDevice::FileModificationTime));
    movie.close();
    QVERIFY(writeFile(copyPath(dir.path(), "V2", 2, "MOV"), movieBytes(t + 60)));
    // A photo take without any time has none.
    QVERIFY(writeJpeg(copyPath(dir.path(), "P2", 1, "JPG"), 0, false));

    QMap<QString, CameraTime> times;
    // The suffix keeps the kind in the key, since a photo and a video take may share a name.
    for (const Take& take : findTakes(dir.path()))
        times.insert(take.name() + (take.kind == TakeKind::Video ? "/v" : "/p"), takeCameraTime(take));
    QCOMPARE(times.size(), 4);
    QCOMPARE(times["P1_reef/p"].source, QStringLiteral("EXIF DateTimeOriginal of camera 2"));
    QCOMPARE(times["P1_reef/p"].seconds, t + 5);
    // The file has a modification time as well, but a photo take does not fall back to it as a
    // movie does.
    QVERIFY(!times["P2_reef/p"].valid);
    QCOMPARE(times["V1_reef/v"].source, QStringLiteral("file modification time of camera 1"));
    // The wall time the file shows, read as a camera clock reads.
    QCOMPARE(times["V1_reef/v"].seconds, QDateTime(modified.date(), modified.time(), Qt::UTC).toSecsSinceEpoch());
    QCOMPARE(times["V2_reef/v"].source, QStringLiteral("movie header of camera 2"));
    QCOMPARE(times["V2_reef/v"].seconds, t + 60);
}

QTEST_GUILESS_MAIN(TestTakes)
#include "tst_takes.moc"
