/*
 * Builds a synthetic panorama, derives fisheye photos from it and measures how close two pictures
 * are. takePictures shifts the scene by whole columns for the yaw, lets the external program nona
 * project it through a temporary project file, then rotates and crops the result for roll and lens
 * shift. stitchSettings describes the same rig as settings, with chosen errors added if wanted, so
 * that a stitch can be compared with a known truth. The functions share no state, but nona must be
 * installed where QProcess can find it.
 */
#include "rigscene.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include <cmath>
#include <vector>

namespace rigscene {

QImage makeScene(const QSize& size, quint32 seed)
{
    QRandomGenerator random(seed);
    const int w = size.width(), h = size.height();
    // Octaves of value noise, each wrapping around at the scene's left and right edges.
    std::vector<float> sum(size_t(w) * size_t(h) * 3, 0.0f);
    float amplitude = 1.0f, total = 0.0f;
    // Each octave doubles the cells, from 4 to 128 across, and counts 0.7 times as much as the one
    // before. In a scene twice as wide as high, half as many rows as columns keep the cells
    // square.
    for (int cells = 4; cells <= 128; cells *= 2) {
        const int columns = cells, rows = cells / 2;
        // The extra row holds the grid points of the bottom edge. Columns need no extra one,
        // because x1 wraps to 0 and so joins the right edge to the left.
        std::vector<float> grid(size_t(columns) * size_t(rows + 1) * 3);
        for (float& value : grid)
            value = float(random.generateDouble());
        for (int y = 0; y < h; ++y) {
            const float gy = float(y) * rows / h;
            const int y0 = int(gy), y1 = std::min(y0 + 1, rows);
            float fy = gy - y0;
            // Smoothstep levels the slope at the grid points, so that cell borders do not show as
            // creases: 0.25 becomes 0.0625 * 2.5, about 0.156.
            fy = fy * fy * (3 - 2 * fy);
            for (int x = 0; x < w; ++x) {
                const float gx = float(x) * columns / w;
                const int x0 = int(gx), x1 = (x0 + 1) % columns;
                float fx = gx - x0;
                fx = fx * fx * (3 - 2 * fx);
                for (int c = 0; c < 3; ++c) {
                    const auto at = [&](int gxi, int gyi) { return grid[(size_t(gyi) * columns + gxi) * 3 + c]; };
                    const float top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                    const float bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                    sum[(size_t(y) * w + x) * 3 + c] += amplitude * (top * (1 - fy) + bottom * fy);
                }
            }
        }
        total += amplitude;
        amplitude *= 0.7f;
    }
    QImage scene(size, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(scene.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float* rgb = &sum[(size_t(y) * w + x) * 3];
            // Dividing by the sum of the amplitudes brings the noise back to the range 0 to 1,
            // whatever the number of octaves.
            line[x] = qRgb(int(255 * rgb[0] / total), int(255 * rgb[1] / total), int(255 * rgb[2] / total));
        }
    }
    // Sharp shapes of every size give the control point finder something to hold on to.
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 600; ++i) {
        painter.setBrush(QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        // A width of 1440 gives 2 to 25 pixels. The max keeps the bound at 1 or more in scenes
        // narrower than 60 pixels.
        const int r = 2 + random.bounded(std::max(1, w / 60));
        const int x = random.bounded(w), y = random.bounded(h);
        if (i % 2)
            painter.drawEllipse(QPoint(x, y), r, r);
        else
            painter.drawRect(x, y, 2 * r, r);
    }
    return scene;
}

namespace {

// The scene turned about the vertical: its centre shows what lay that many columns to the left.
QImage turned(const QImage& scene, int columns)
{
    QImage result(scene.size(), QImage::Format_RGB32);
    const int w = scene.width();
    for (int y = 0; y < scene.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(scene.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        // The remainder is taken twice because C++ keeps the sign: with w 1440 and columns 480, x
        // 0 gives -480, which the added w turns into 960. Negative yaws work the same way.
        for (int x = 0; x < w; ++x)
            to[x] = from[((x - columns) % w + w) % w];
    }
    return result;
}

} // namespace

QVector<QImage> takePictures(const QImage& scene, const Rig& rig, QString* reason)
{
    QTemporaryDir work;
    const QString sceneFile = QDir(work.path()).filePath(QStringLiteral("scene.png"));
    const double pixelsPerDegree = rig.picture.width() / rig.fieldOfView;
    QVector<QImage> pictures;
    for (int k = 0; k < rig.cameras.size(); ++k) {
        const Camera& camera = rig.cameras.at(k);
        // Yaw 120 in a scene 1440 wide is 480 columns. A fraction of a column would need
        // resampling, so it is refused below, as is a roll that is no exact quarter turn.
        const double columns = camera.yaw * scene.width() / 360.0;
        const int quarterTurns = int(std::lround(camera.roll / 90.0));
        if (columns != std::round(columns) || camera.roll != 90.0 * quarterTurns) {
            *reason = QStringLiteral("camera %1: yaw %2 or roll %3 cannot be made exactly")
                          .arg(k + 1)
                          .arg(camera.yaw)
                          .arg(camera.roll);
            return {};
        }
        if (!turned(scene, int(columns)).save(sceneFile)) {
            *reason = QStringLiteral("could not write %1").arg(sceneFile);
            return {};
        }
        // Upright, with room around it for the lens shift; the camera's roll turns it into the picture.
        const bool sideways = quarterTurns % 2 != 0;
        // The larger shift is used on all four sides, so the final cut stays inside the view
        // whichever way the roll turns it.
        const int margin = std::max(std::abs(camera.offsetX), std::abs(camera.offsetY));
        const int width = (sideways ? rig.picture.height() : rig.picture.width()) + 2 * margin;
        const int height = (sideways ? rig.picture.width() : rig.picture.height()) + 2 * margin;
        const QString project = QDir(work.path()).filePath(QStringLiteral("view.pto"));
        QFile file(project);
        // The field of view grows with the width so that the scale stays fixed: 400 pixels for 190
        // degrees make a sideways view of 300 pixels 142.5 degrees wide, and a margin of 10 makes
        // it 320 pixels and 152 degrees.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QStringLiteral("p f3 w%1 h%2 v%3 n\"PNG\"\nm i0\ni w%4 h%5 f4 v360 y0 p0 r0 n\"%6\"\n")
                           .arg(width)
                           .arg(height)
                           .arg(width / pixelsPerDegree, 0, 'f', 6)
                           .arg(scene.width())
                           .arg(scene.height())
                           .arg(sceneFile)
                           .toUtf8()) < 0) {
            *reason = QStringLiteral("could not write %1").arg(project);
            return {};
        }
        // Closing flushes the buffered text to disk before nona opens the project.
        file.close();
        const QString view = QDir(work.path()).filePath(QStringLiteral("view%1").arg(k + 1));
        QProcess nona;
        nona.setProcessChannelMode(QProcess::MergedChannels);
        nona.start(QStringLiteral("nona"),
                   {QStringLiteral("-m"), QStringLiteral("PNG"), QStringLiteral("-o"), view, project});
        // Waits up to two minutes. A program that could not be started also ends up here, and
        // errorString then tells why.
        if (!nona.waitForFinished(120000) || nona.exitStatus() != QProcess::NormalExit || nona.exitCode() != 0) {
            *reason =
                QStringLiteral("nona failed: %1 %2").arg(nona.errorString(), QString::fromLocal8Bit(nona.readAll()));
            return {};
        }
        const QImage upright = QImage(view + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        // A file that is missing or unreadable loads as a null image of size 0 by 0, so this check
        // catches it too.
        if (upright.size() != QSize(width, height)) {
            *reason = QStringLiteral("nona wrote no picture of %1x%2").arg(width).arg(height);
            return {};
        }
        // A camera rolled counter-clockwise sees the world turned clockwise, which is how Qt turns for positive
        // angles.
        const QImage rolled = upright.transformed(QTransform().rotate(camera.roll));
        // The shift counts in the finished picture's pixels, so the cut follows the rotation.
        // Starting further left moves the lens centre right: with margin 10 and offsetX 10 the cut
        // starts at 0, and the centre lands 10 pixels right of the middle.
        pictures << rolled.copy(margin - camera.offsetX, margin - camera.offsetY, rig.picture.width(),
                                rig.picture.height());
    }
    return pictures;
}

QVariantMap stitchSettings(const Rig& rig, const QVector<Error>& errors)
{
    QVariantMap settings{
        {"OverwriteAngles", "1"}, {"RadiansAngles", "0"}, {"LensFieldOfView", QString::number(rig.fieldOfView)}};
    for (int k = 0; k < rig.cameras.size(); ++k) {
        const Camera& camera = rig.cameras.at(k);
        // Past the end of the list, value gives a default Error of zeros, so a short or empty list
        // leaves the remaining cameras exact.
        const Error error = errors.value(k);
        const QString key = QStringLiteral("Camera%1").arg(k + 1);
        settings.insert(key + "Yaw", QString::number(camera.yaw + error.yaw));
        settings.insert(key + "Pitch", QString::number(error.pitch));
        settings.insert(key + "Roll", QString::number(camera.roll + error.roll));
        settings.insert(key + "OffsetX", QString::number(camera.offsetX));
        settings.insert(key + "OffsetY", QString::number(camera.offsetY));
    }
    return settings;
}

double psnr(const QImage& picture, const QImage& reference)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])};
            squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    // If every channel is off by 10 the mean is 100 and the result about 28.1 dB. Equal pictures
    // would divide by zero, so they get 99 instead.
    return mean > 0 ? 10.0 * std::log10(255.0 * 255.0 / mean) : 99.0;
}

} // namespace rigscene
