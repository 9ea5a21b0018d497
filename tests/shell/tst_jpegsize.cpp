/*
 * Checks jpegFrameSize against pictures encoded in memory and against byte strings altered or
 * spelled out by hand. The data rows build the bytes together with the size they should give, and
 * the test passes them on as pointer and length. Where no usable frame is reached, the answer must
 * be a default QSize(), which is invalid.
 */
#include "jpegsize.h"

#include "testenv.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtTest>

namespace {

QByteArray encoded(int width, int height, bool progressive = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// An application segment of size bytes (a camera's Exif and maker notes) right after the start of the picture.
QByteArray withSegment(QByteArray jpeg, int size)
{
    QByteArray segment("\xff\xe1");
    // The big-endian length counts its own two bytes: 60000 gives 60002, stored as ea 62. A size
    // above 65533 would not fit.
    segment.append(char((size + 2) >> 8)).append(char((size + 2) & 255)).append(QByteArray(size, '\xff'));
    return jpeg.insert(2, segment);
}

} // namespace

class TestJpegSize : public QObject {
    Q_OBJECT

private slots:
    void frameSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("baseline") << encoded(640, 480) << QSize(640, 480);
        QTest::newRow("progressive") << encoded(33, 17, true) << QSize(33, 17);
        QTest::newRow("a large segment of 0xff bytes before the frame")
            << withSegment(encoded(40, 30), 60000) << QSize(40, 30);
        QTest::newRow("fill bytes before a marker") << encoded(8, 6).insert(2, "\xff\xff\xff") << QSize(8, 6);
        const QByteArray jpeg = encoded(64, 48);
        // Four bytes keep the frame's marker and length but cut the height and width behind them.
        QTest::newRow("cut before the frame") << jpeg.left(jpeg.indexOf("\xff\xc0") + 4) << QSize();
        QTest::newRow("a segment longer than the bytes") << withSegment(jpeg, 60000).left(1000) << QSize();
        // A whole 16 by 16 frame follows the scan, so a search that ran past the scan would find
        // it. The explicit 19 keeps the zero bytes.
        QTest::newRow("a scan before any frame") << QByteArray("\xff\xd8\xff\xda\x00\x02\xff\xc0\x00\x0b\x08\x00\x10"
                                                               "\x00\x10\x01\x01\x11\x00",
                                                               19)
                                                 << QSize();
        QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16) << QSize();
        QTest::newRow("a frame of no height")
            << QByteArray("\xff\xd8\xff\xc0\x00\x0b\x08\x00\x00\x00\x10\x01\x01\x11\x00", 15) << QSize();
        QTest::newRow("nothing") << QByteArray() << QSize();
    }
    void frameSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QCOMPARE(jpegFrameSize(bytes.constData(), bytes.size()), size);
    }
};

MAROVEX_TEST_MAIN(TestJpegSize)
#include "tst_jpegsize.moc"
