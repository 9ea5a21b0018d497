/*
 * Draws one logging period as a Qt Quick item and answers QML's questions about the drawing. Two
 * things are kept between frames: the ProfilePlot, which maps samples to item coordinates and is
 * built on first use, and an image of the finished chart. A new period, style or size drops both
 * through relayout(), and the next reader or paint() rebuilds what it needs. Hovering keeps both
 * and only asks for a repaint.
 */
#include "profilechart.h"

#include <QPainter>
#include <QQuickWindow>
#include <QtQml>

#include <mutex>

ProfileChart::ProfileChart(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    // Both signals lead to relayout(), so the setters need not drop the layout or ask for a
    // repaint themselves.
    connect(this, &ProfileChart::periodChanged, this, &ProfileChart::relayout);
    connect(this, &ProfileChart::styleChanged, this, &ProfileChart::relayout);
}

ProfileChart::~ProfileChart() = default;

QVariant ProfileChart::period() const
{
    return handle ? QVariant::fromValue(handle) : QVariant();
}

void ProfileChart::setPeriod(const QVariant& value)
{
    // A value that holds no handle converts to an empty one, which clears the chart.
    const DivePeriodHandle next = value.value<DivePeriodHandle>();
    if (next == handle)
        return;
    handle = next;
    // The old index may lie beyond the new period's samples, and hoverText() reads
    // samples.at(hovered), so it is reset before a signal goes out.
    hovered = -1;
    emit periodChanged();
    emit hoveredIndexChanged();
}

void ProfileChart::setDark(bool value)
{
    if (value == isDark)
        return;
    isDark = value;
    style = isDark ? darkProfileStyle() : ProfileStyle();
    emit styleChanged();
}

bool ProfileChart::hasChart() const
{
    return handle && handle->samples.size() >= 2;
}

QString ProfileChart::text() const
{
    return handle && !hasChart() ? handle->singleDatasetText() : QString();
}

int ProfileChart::impossibleValues() const
{
    return handle ? handle->impossibleValues() : 0;
}

const ProfilePlot* ProfileChart::plot() const
{
    // Without a period the empty one is laid out, so the result is never null and axes() and the
    // conversions still have a plot to ask. The pointer holds until the next relayout().
    if (!layout)
        layout = std::make_unique<ProfilePlot>(handle ? *handle : empty, QRectF(0, 0, width(), height()), style);
    return layout.get();
}

void ProfileChart::relayout()
{
    // Both are dropped before layoutChanged, because a handler that reads axes or marks calls
    // plot() at once and would otherwise get the old layout. The null image measures 0 by 0, which
    // makes paint() draw it anew.
    layout.reset();
    cache = QImage();
    emit layoutChanged();
    update();
}

void ProfileChart::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    // A mere move keeps layout and image, as the plot is laid out from (0, 0) in item coordinates.
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

QVariantMap ProfileChart::axes() const
{
    const ProfilePlot* p = plot();
    return {{QStringLiteral("timeMin"), p->timeAxis().min},
            {QStringLiteral("timeMax"), p->timeAxis().max},
            {QStringLiteral("depthMin"), p->depthAxis().min},
            {QStringLiteral("depthMax"), p->depthAxis().max},
            {QStringLiteral("temperatureMin"), p->temperatureAxis().min},
            {QStringLiteral("temperatureMax"), p->temperatureAxis().max},
            {QStringLiteral("hasTemperature"), p->hasTemperature()},
            {QStringLiteral("timeUnit"), p->timeUnit()},
            {QStringLiteral("timeLabels"), p->timeLabels()}};
}

QVariantList ProfileChart::marks() const
{
    QVariantList list;
    if (!hasChart())
        return list;
    for (const DiveSample& sample : handle->samples) {
        if (sample.type != 'v' && sample.type != 'p')
            continue;
        list << QVariantMap{{QStringLiteral("type"), QString(QLatin1Char(sample.type))},
                            {QStringLiteral("runtime"), sample.runtime},
                            {QStringLiteral("x"), plot()->xForRuntime(double(sample.runtime))}};
    }
    return list;
}

QRectF ProfileChart::plotArea() const
{
    return hasChart() ? plot()->plotArea() : QRectF();
}

QVariantList ProfileChart::depthLines() const
{
    QVariantList list;
    if (!hasChart())
        return list;
    // first() and last() need a piece with at least one point.
    for (const QPolygonF& line : plot()->depthLines())
        list << QVariantMap{{QStringLiteral("left"), line.first().x()},
                            {QStringLiteral("right"), line.last().x()},
                            {QStringLiteral("points"), line.size()}};
    return list;
}

void ProfileChart::setHoveredIndex(int index)
{
    // Out of range becomes -1 before the comparison: with 5 samples, setting 5 and then 9 signals
    // at most once.
    if (!hasChart() || index < 0 || index >= handle->samples.size())
        index = -1;
    if (index == hovered)
        return;
    hovered = index;
    emit hoveredIndexChanged();
    update();
}

QString ProfileChart::hoverText() const
{
    if (hovered < 0 || !hasChart())
        return QString();
    const DiveSample& sample = handle->samples.at(hovered);
    // All three texts go into one arg() call, so a "%1" inside one of them is not replaced. The
    // clock time is in the local time zone.
    return QStringLiteral("%1 (%2): %3")
        .arg(runtimeText(sample.runtime),
             QDateTime::fromSecsSinceEpoch(sample.timestamp).toString(QStringLiteral("hh:mm:ss")),
             diveSampleText(sample));
}

int ProfileChart::indexAt(qreal x) const
{
    return plot()->sampleNear(x);
}

qreal ProfileChart::xForRuntime(qreal seconds) const
{
    return plot()->xForRuntime(seconds);
}

qreal ProfileChart::yForDepth(qreal metres) const
{
    return plot()->yForDepth(metres);
}

qreal ProfileChart::yForTemperature(qreal celsius) const
{
    return plot()->yForTemperature(celsius);
}

void ProfileChart::paint(QPainter* painter)
{
    if (width() < 1 || height() < 1)
        return;
    // Drawn once per period, size and style at the screen's pixel density; hovering reuses it.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // At a ratio of 1.5 an item of 300 by 200 gets an image of 450 by 300 pixels.
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (cache.size() != pixels) {
        cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter starts, so that draw() works in item coordinates and the image
        // later covers just the item's size.
        cache.setDevicePixelRatio(ratio);
        QPainter imagePainter(&cache);
        plot()->draw(imagePainter);
    }
    painter->drawImage(QPointF(0, 0), cache);
    // Painted on the item and not into the image, so a moved marker leaves no old one behind.
    plot()->drawHighlight(*painter, hovered);
}

void registerProfileChart()
{
    static std::once_flag once;
    // Must have run before QML that imports the module is loaded; calls from several threads still
    // register once.
    std::call_once(once, [] {
        qRegisterMetaType<DivePeriodHandle>();
        qmlRegisterType<ProfileChart>("Marovex.Profile", 1, 0, "ProfileChart");
    });
}
