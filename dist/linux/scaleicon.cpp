// Build step: writes the application's logo at the size an icon theme folder asks for.
//   marovex360-scaleicon <source image> <size> <target .png>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <source image> <size> <target .png>\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    bool ok = false;
    const int size = QByteArray(argv[2]).toInt(&ok);
    if (!ok || size < 1 || size > 4096) {
        std::fprintf(stderr, "scaleicon: size must be 1 to 4096, not '%s'\n", argv[2]);
        return 2;
    }
    const QImage image(source);
    if (image.isNull()) {
        std::fprintf(stderr, "scaleicon: cannot read %s\n", argv[1]);
        return 1;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A logo that is not square keeps its shape, centred on a clear square.
    const QImage fitted = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(size, size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    QPainter(&square).drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted);
    if (!square.save(target, "PNG")) {
        std::fprintf(stderr, "scaleicon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
