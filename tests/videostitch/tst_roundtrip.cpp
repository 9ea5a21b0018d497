// The whole road of a video take with real files: a turning scene filmed by the rig's three fisheye cameras,
// started a few frames apart, then Stitch Videos, its offsets and its frames compared with the scene's own.

#include "../stitching/stitchingtest.h"
#include "rigscene.h"
#include "stitchvideo.h"
#include "testenv.h"
#include "videoreader.h"
#include "videosync.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// A stitched frame of the scene lies well above this; cameras in each other's places fall far below it.
constexpr double matchingPsnr = 25.0;

// Put under the copies folder by initTestCase, so the clips lie in the same subfolders as on a
// camera card.
const QString media = QStringLiteral("DCIM/100MEDIA");

// Converts a decoded frame to a picture that owns its pixels, so it stays valid once the reader
// moves on to the next frame.
QImage pictureOf(const AVFrame* frame)
{
    QImage picture(frame->width, frame->height, QImage::Format_RGB32);
    // Source and target sizes are equal, so only the pixel format changes. Format_RGB32 holds
    // 0xffRRGGBB in one 32-bit word, which on a little-endian machine lies in memory as B, G, R,
    // A; another order here would swap red and blue.
    SwsContext* converter = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = {picture.bits()};
    const int strides[1] = {int(picture.bytesPerLine())};
    sws_scale(converter, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(converter);
    return picture;
}

// The stitched video's frames, all of them.
QVector<QImage> framesOf(const QString& path, VideoInfo* info)
{
    VideoReader reader;
    QString reason;
    QVector<QImage> frames;
    // On failure the list is empty and info keeps its old content. The reason is not handed on, so
    // the caller notices through its size and frame count checks.
    if (!reader.open(path, &reason))
        return frames;
    *info = reader.info();
    while (const AVFrame* frame = reader.nextFrame(&reason))
        frames << pictureOf(frame);
    return frames;
}

// Returns the payload of the MP4 uuid box with the spherical video identifier. The box is a 4-byte
// size, the 4 letters "uuid", 16 identifier bytes and then the XML.
QByteArray sphericalXmlIn(const QString& path)
{
    const QByteArray bytes = stitchingtest::readAll(path);
    const QByteArray uuid = QByteArray::fromHex("ffcc8263f8554a938814587a02521fdd");
    // The match begins at the letters "uuid", so the size field is the 4 bytes before it. The
    // check for less than 4 covers both no match (-1) and a match with no room for a size.
    const int at = bytes.indexOf("uuid" + uuid);
    if (at < 4)
        return QByteArray();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at - 4);
    // The size is big-endian and counts the whole box, so 8 header and 16 identifier bytes come
    // off: a size of 324 leaves 300 bytes of XML. Widening to quint32 first keeps the top byte's
    // shift out of the sign bit of an int.
    const int size = int((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]));
    return bytes.mid(at + 4 + 16, size - 8 - 16);
}

} // namespace

// The slots run in the order they are declared and build on each other: initTestCase writes the
// three clips, framesMatchTheScene stitches them, and videoIsTaggedAsSpherical reads that stitched
// file. Run alone, the last one stops at its check that the file exists.
class TestVideoRoundTrip : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QImage scene;
    rigscene::Rig rig;
    // Shared by all slots; those that need another take alter a copy, since later slots still
    // compare against this one.
    rigscene::VideoTake take;
    QString folder;
    QStringList copies;

    VideoStitchOptions options() const
    {
        VideoStitchOptions chosen =
            videoStitchOptions(rigscene::stitchSettings(rig, {{0, 0, 0}, {3, 2, -1}, {2, -1, 2}}));
        // Only the width is set; framesMatchTheScene expects the height to follow as half of it,
        // 480.
        chosen.width = 960;
        return chosen;
    }

    // The stitched video can begin only where the last camera has started. With starts of 0, 4 and
    // 2 frames this gives 4, and stitched frame j shows scene frame 4 + j.
    int lastStart() const { return *std::max_element(take.startFrames.begin(), take.startFrames.end()); }

private slots:
    void initTestCase()
    {
        scene = rigscene::makeScene({1440, 720}, 7);
        // The rig takes over the take's picture before anything is written, because both the clips
        // and options() are made from this rig.
        rig.picture = take.picture;
        folder = work.filePath("copies/" + media);
        QVERIFY(QDir().mkpath(folder));
        for (int camera = 1; camera <= 3; ++camera)
            copies << QString("%1/CLIP0001_reef_cam%2.MOV").arg(folder).arg(camera);
        QString reason;
        QVERIFY2(rigscene::writeVideoTake(scene, rig, take, copies, &reason), qPrintable(reason));
    }

    // No controller starts are passed, so the offsets must come from the sound. Starts are in
    // seconds and are multiplied by the frame rate to compare them with the take: 0.1 s at 30
    // frames per second is 3 frames.
    void soundFindsTheOffsets()
    {
        QStringList warnings;
        const QVector<CameraStart> starts = cameraStarts("CLIP0001_reef", copies, take.fps, {}, &warnings);
        QCOMPARE(warnings, QStringList());
        QCOMPARE(starts.size(), 3);
        for (int k = 1; k < 3; ++k) {
            const double frames = starts[k].seconds * take.fps;
            qInfo("camera %d: %.3f frames", k + 1, frames);
            QVERIFY(starts[k].fromAudio);
            QVERIFY2(std::abs(frames - take.startFrames[k]) < 1.0, qPrintable(QString::number(frames)));
        }
    }

    // Camera clocks an hour apart: the controller's video start near one of them places all three together.
    void controllerStartPlacesTheCameras_data()
    {
        QTest::addColumn<QVector<qint64>>("events");
        QTest::addColumn<bool>("placed");
        const qint64 started = 1780308000; // 2026-06-01 10:00:00 UTC, camera 1's clock
        // Only the middle entry, one second after camera 1's clock, belongs to the take; those ten
        // minutes before and fifteen minutes after must be passed over.
        QTest::newRow("the controller's start") << QVector<qint64>{started - 600, started + 1, started + 900} << true;
        QTest::newRow("no start of the controller") << QVector<qint64>() << false;
        // Three hours on is still two hours from the nearest camera clock, the one running an hour
        // ahead, so this start must not be used.
        QTest::newRow("a start of another take") << QVector<qint64>{started + 3 * 3600} << false;
    }

    void controllerStartPlacesTheCameras()
    {
        QFETCH(QVector<qint64>, events);
        QFETCH(bool, placed);
        // The slot runs once for each row, so the clips are written on the first row and kept for
        // the others.
        static QStringList paths;
        if (paths.isEmpty()) {
            rigscene::VideoTake apart = take;
            apart.clockSeconds = {0, 3600, -3600};
            for (int camera = 1; camera <= 3; ++camera)
                paths << work.filePath(QString("apart_cam%1.MOV").arg(camera));
            QString reason;
            QVERIFY2(rigscene::writeVideoTake(scene, rig, apart, paths, &reason), qPrintable(reason));
        }
        stitchingtest::LogCapture log;
        QStringList warnings;
        const QVector<CameraStart> starts = cameraStarts("apart", paths, take.fps, events, &warnings);
        // A warning is expected exactly when no controller start fits. The clocks then place the
        // cameras an hour apart, and no start may claim to come from the sound.
        QCOMPARE(warnings.isEmpty(), placed);
        for (int k = 1; k < 3; ++k) {
            QCOMPARE(starts[k].fromAudio, placed);
            if (placed)
                QVERIFY2(std::abs(starts[k].seconds * take.fps - take.startFrames[k]) < 1.0,
                         qPrintable(QString::number(starts[k].seconds * take.fps)));
        }
        // The whole log line is compared. Its time is 10:00:01, that of the matching controller
        // start, not the 10:00:00 of camera 1's clock.
        const QString used = placed ? "apart: the controller started the cameras together at 2026-06-01 10:00:01 UTC; "
                                      "their clocks are passed over."
                                    : "apart: the cameras' clocks place them; no video start of the controller is "
                                      "near the take.";
        QVERIFY2(log.lines(QtInfoMsg).contains(used), qPrintable(log.lines(QtInfoMsg).join('\n')));
    }

    // Without the clicks the sound gives no clear match, so cameras 2 and 3 each bring a warning
    // and the starts stay at 0, where the clocks put them.
    void noClearPeakKeepsTheClocks()
    {
        rigscene::VideoTake silent = take;
        silent.clicks = false;
        silent.frames = 10;
        QStringList paths;
        for (int camera = 1; camera <= 3; ++camera)
            paths << work.filePath(QString("noise_cam%1.MOV").arg(camera));
        QString reason;
        QVERIFY2(rigscene::writeVideoTake(scene, rig, silent, paths, &reason), qPrintable(reason));
        QStringList warnings;
        const QVector<CameraStart> starts = cameraStarts("noise", paths, take.fps, {}, &warnings);
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings.first().contains("does not match clearly"));
        for (const CameraStart& start : starts) {
            QVERIFY(!start.fromAudio);
            // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero
            // passes.
            QCOMPARE(start.seconds, 0.0);
        }
    }

    void framesMatchTheScene_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::newRow("cameras in their places") << false;
        QTest::newRow("cameras 2 and 3 swapped") << true;
    }

    // The swapped row is the counter-check: it shows that the picture comparison really fails when
    // cameras stand in each other's places, and so that a pass in the other row means something.
    void framesMatchTheScene()
    {
        QFETCH(bool, swapped);
        // This is the stitcher's own VideoTake, with name, clips, output and project path, not the
        // rigscene::VideoTake that describes the filming.
        VideoTake video{"CLIP0001_reef", copies, folder + "/CLIP0001_reef_360.mp4", folder + "/CLIP0001_reef_360.pto"};
        if (swapped) {
            // Indexes 1 and 2 are cameras 2 and 3. The output goes elsewhere so that the rightly
            // stitched video stays in place for videoIsTaggedAsSpherical.
            video.copies.swapItemsAt(1, 2);
            video.outputPath = work.filePath("swapped_360.mp4");
        }
        QString reason;
        QStringList kept;
        {
            // The inner block ends the capture before the qInfo calls below; kept is declared
            // outside it to outlive the log.
            stitchingtest::LogCapture log;
            QVERIFY2(stitchVideoTake(video, options(), {}, {}, &reason), qPrintable(reason));
            // The geometry comes from the control points of three instants around the take's middle.
            kept = log.lines(QtInfoMsg).filter(
                QRegularExpression("^CLIP0001_reef: \\d+ control points kept from 3 instants of the take\\.$"));
        }
        QCOMPARE(kept.size(), 1);
        qInfo("%s", qPrintable(kept.first()));
        // Split at blanks, field 0 is "CLIP0001_reef:" and field 1 the number of control points.
        QVERIFY2(kept.first().section(' ', 1, 1).toInt() >= 3, qPrintable(kept.first()));
        VideoInfo info;
        const QVector<QImage> frames = framesOf(video.outputPath, &info);
        QCOMPARE(info.size, QSize(960, 480));
        // Frames before the last camera's start are left out: 30 frames with a last start of 4
        // give 26. A failed comparison leaves the slot, so the indexing below does not meet a list
        // of the wrong length.
        QCOMPARE(frames.size(), take.frames - lastStart());
        QVERIFY(info.hasAudio);
        // Samples the start, both thirds and the end, so a drift over time shows as well as a
        // fixed shift: 30 frames give 0, 10, 20 and 29.
        for (int j : {0, frames.size() / 3, 2 * frames.size() / 3, frames.size() - 1}) {
            // A swapped take is placed by swapped sound too: its frames start where camera 2's does.
            const double psnr = rigscene::psnr(frames[j], rigscene::sceneFrame(scene, take, lastStart() + j));
            qInfo("%s, frame %d: %.1f dB", QTest::currentDataTag(), j, psnr);
            // A swapped take must fall below 20 dB and a right one reach 25 dB. A value between,
            // such as 22, fails either row, which keeps the two cases clearly apart.
            if (swapped)
                QVERIFY2(psnr < matchingPsnr - 5, qPrintable(QString("%1 dB").arg(psnr)));
            else
                QVERIFY2(psnr >= matchingPsnr, qPrintable(QString("%1 dB").arg(psnr)));
        }
        if (!swapped)
            frames.first().save(work.filePath("frame.png"));
    }

    void videoIsTaggedAsSpherical()
    {
        const QString video = folder + "/CLIP0001_reef_360.mp4";
        QVERIFY(QFileInfo::exists(video));
        QProcess ffprobe;
        // Selecting v:0 leaves the sound track out of the answer, so the first entry of "streams"
        // is the video.
        ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json", video});
        QVERIFY(ffprobe.waitForFinished(60000));
        const QJsonObject stream =
            QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray().first().toObject();
        QCOMPARE(stream["codec_name"].toString(), QString("h264"));
        // Keyed by type, so the order ffprobe lists the entries in does not matter. A missing type
        // yields an empty object, and the comparison below then fails.
        QMap<QString, QJsonObject> sideData;
        for (const auto& entry : stream["side_data_list"].toArray())
            sideData.insert(entry.toObject()["side_data_type"].toString(), entry.toObject());
        QCOMPARE(sideData.value("Spherical Mapping")["projection"].toString(), QString("equirectangular"));
        QCOMPARE(sideData.value("Stereo 3D")["type"].toString(), QString("2D"));

        QXmlStreamReader xml(sphericalXmlIn(video));
        QMap<QString, QString> tags;
        while (!xml.atEnd()) {
            xml.readNext();
            // readElementText() raises an error on an element that has child elements, so the
            // enclosing element, which is of another namespace, has to be skipped before the call.
            if (xml.isStartElement() &&
                xml.namespaceUri() == QLatin1String("http://ns.google.com/videos/1.0/spherical/"))
                tags.insert(xml.name().toString(), xml.readElementText());
        }
        // Also catches a missing box: sphericalXmlIn then returns nothing, and an empty document
        // ends in an error.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(tags.value("Spherical"), QString("true"));
        QCOMPARE(tags.value("Stitched"), QString("true"));
        QCOMPARE(tags.value("ProjectionType"), QString("equirectangular"));
        QCOMPARE(tags.value("StitchingSoftware"), QString("Marovex 360"));
    }
};

// One test object serves the whole run, so the scene, the clips and the temporary folder last from
// initTestCase to the final slot.
QTEST_MAIN(TestVideoRoundTrip)
#include "tst_roundtrip.moc"
