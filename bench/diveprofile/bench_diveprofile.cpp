// Drawing one logging period of many datasets, as the window's chart and the SVG
// picture do, against the goal of a tenth of a second. The baseline, measured in
// the same run, is one plain polyline through every dataset on the same image.
//
//   bench_diveprofile [DATASETS] [RUNS]   (default 20000 datasets, 5 runs; the median is printed)

#include "../common/medianms.h"
#include "diveperiod.h"
#include "profilepicture.h"
#include "profileplot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QSize chartSize(1200, 500);
const double goalMs = 100.0;

// A period as the download writes it: one dataset a second, a timelapse photo every
// fifth, a video start every ten minutes, a dive to 30 m with some noise.
QByteArray periodCsv(int count)
{
    QByteArray text = diveCsvHeader().toLatin1() + "\r\n";
    const qint64 start = 1588514820;
    for (int i = 1; i <= count; ++i) {
        const double phase = double(i) / count;
        const double depth = 30.0 * std::sin(phase * M_PI) + std::sin(i * 0.37) * 0.4;
        const char* type = i % 600 == 0 ? "v" : i % 5 == 0 ? "p" : "";
        text += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11\r\n")
                    .arg(i)
                    .arg(i + 1)
                    .arg(QDateTime::fromSecsSinceEpoch(start + i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(start + i)
                    .arg(i)
                    .arg(QLatin1String(type))
                    .arg(depth, 0, 'g', 6)
                    .arg(24.0 - depth / 5.0, 0, 'g', 6)
                    .arg((i * 7) % 360)
                    .arg(std::sin(i * 0.1), 0, 'g', 6)
                    .arg(std::cos(i * 0.1), 0, 'g', 6)
                    .toLatin1();
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    const int runs = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("period.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(periodCsv(count)) < 0)
        return 1;
    file.close();

    DivePeriod period;
    const double readMs = medianMs(runs, [&] { period = readDiveCsv(path).period; });
    if (period.samples.size() != count) {
        std::fprintf(stderr, "read %d of %d datasets\n", int(period.samples.size()), count);
        return 1;
    }

    QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
    const QRectF bounds(QPointF(0, 0), chartSize);
    const double baselineMs = medianMs(runs, [&] {
        ProfilePlot plot(period, bounds);
        QPolygonF line;
        line.reserve(count);
        for (const DiveSample& sample : period.samples)
            line << QPointF(plot.xForRuntime(double(sample.runtime)), plot.yForDepth(sample.depth));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::blue, 2.0));
        painter.drawPolyline(line);
    });
    const double drawMs = medianMs(runs, [&] {
        QPainter painter(&image);
        ProfilePlot(period, bounds).draw(painter);
    });
    qint64 svgBytes = 0;
    const double svgMs = medianMs(runs, [&] { svgBytes = profileSvg(period).size(); });

    std::printf("datasets               %d (median of %d runs)\n", count, runs);
    std::printf("read CSV               %8.1f ms\n", readMs);
    std::printf("baseline polyline      %8.1f ms\n", baselineMs);
    std::printf("draw chart %dx%d     %8.1f ms  %.2f of the goal (%.0f ms)  %.2f of the baseline\n", chartSize.width(),
                chartSize.height(), drawMs, drawMs / goalMs, goalMs, drawMs / baselineMs);
    std::printf("SVG picture            %8.1f ms  %.2f of the goal  %lld bytes\n", svgMs, svgMs / goalMs, svgBytes);
    return 0;
}
