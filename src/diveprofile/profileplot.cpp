/*
 * Turns one logging period into a chart. The constructor works out the font, the three axis ranges
 * and the plot rectangle, in that order because the margins depend on the width of the tick
 * labels. The mapping functions then convert runtime, depth and temperature into coordinates, and
 * the drawing methods paint from them without changing the plot. The samples are read through a
 * reference, so the period must outlive the plot and keep its samples while the plot is used. Both
 * curves go through the same thinning per pixel column, and sampleNear reverses the time mapping
 * to find the index that drawHighlight takes.
 */
#include "profileplot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

const double padding = 6.0;
const double tickLength = 4.0;
// Heights in lines of text: the legend above the chart, each row of marks below it.
const double legendLines = 1.3;
const double markLines = 1.0;

// Steps of the time axis in seconds: parts of a minute for a period under one (an axis in seconds), else whole
// minutes and hours (an axis in h:mm, which never repeats a label).
const double secondSteps[] = {1, 2, 5, 10, 15, 30};
const double minuteSteps[] = {60, 120, 300, 600, 900, 1200, 1800, 3600, 7200, 14400, 28800};

// Takes the first step that cuts the duration into at most eight parts, so the table must stay in
// ascending order. For 3000 seconds, 300 would give ten parts and 600 gives five, so 600 is used.
// A duration too long for the whole table gets its last step, and then the number of ticks grows
// with the duration.
template <std::size_t N> double timeStep(const double (&steps)[N], double duration)
{
    for (const double step : steps) {
        if (duration / step <= 8.0)
            return step;
    }
    return steps[N - 1];
}

// Widens low and high outwards to multiples of the step, so both ends of the axis carry a tick.
// For 0 to 18.3 in 5 parts the step is 5 and the axis runs from 0 to 20.
AxisRange niceRange(double low, double high, int count)
{
    AxisRange range;
    range.step = niceStep(high - low, count);
    range.min = std::floor(low / range.step) * range.step;
    range.max = std::ceil(high / range.step) * range.step;
    // Both ends can round to the same multiple when low equals high; one more step keeps the
    // mapping functions from dividing by zero.
    if (range.max <= range.min)
        range.max = range.min + range.step;
    return range;
}

// Leaves both bounds NaN when no value is known, which the constructor tests for.
template <typename Value> void valueBounds(const QVector<DiveSample>& samples, Value value, double& low, double& high)
{
    low = qQNaN();
    high = qQNaN();
    for (const DiveSample& sample : samples) {
        const double v = value(sample);
        if (std::isnan(v))
            continue;
        // A comparison with NaN is false, so the negated form lets the first known value replace
        // the initial NaN. Written as v < low, it would never take a value.
        if (!(v >= low))
            low = v;
        if (!(v <= high))
            high = v;
    }
}

// The middle of the pixel a coordinate falls in: one-pixel lines there stay sharp instead of two faint halves.
double crisp(double coordinate)
{
    return std::floor(coordinate) + 0.5;
}

QString axisNumber(double value, double step)
{
    // Counts the decimals that tell neighbouring ticks apart: a step of 0.5 gives 1 and 0.05 gives
    // 2. The small subtraction keeps a rounding error in the logarithm of 0.1 from adding a second
    // decimal.
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', decimals);
}

// The polylines of one value, split where it is unknown. Datasets that share a pixel
// column are thinned to the column's first, lowest, highest and last point, which
// draws the same line: 20,000 datasets stay a few thousand points.
template <typename Point> QVector<QPolygonF> seriesLines(const QVector<DiveSample>& samples, Point point)
{
    QVector<QPolygonF> lines;
    QPolygonF current;
    int column = 0;
    QPointF first, low, high, last;
    bool lowFirst = true;
    bool open = false;
    // Writes the collected column into the current line. The extreme that was updated last goes
    // second, so the points keep their order in time, and a point equal to the one before is
    // skipped. Heights 10, 14 and 12 in one column give 10, 14, 12, because the lowest is also the
    // first; a lone sample gives a single point.
    auto flush = [&] {
        if (!open)
            return;
        current << first;
        const QPointF a = lowFirst ? low : high;
        const QPointF b = lowFirst ? high : low;
        for (const QPointF& p : {a, b, last}) {
            if (p != current.last())
                current << p;
        }
        open = false;
    };
    // The open column has to be flushed before the line is stored, or its points would be lost.
    // Several unknown values in a row leave nothing collected, so no empty line is added.
    auto endLine = [&] {
        flush();
        if (!current.isEmpty())
            lines << current;
        current.clear();
    };
    for (const DiveSample& sample : samples) {
        QPointF p;
        if (!point(sample, p)) {
            endLine();
            continue;
        }
        const int pixel = int(std::floor(p.x()));
        // A sample in another column first closes the one before it, so points reach the line in
        // the order of the samples.
        if (open && pixel != column)
            flush();
        if (!open) {
            column = pixel;
            first = low = high = last = p;
            lowFirst = true;
            open = true;
            continue;
        }
        if (p.y() < low.y()) {
            low = p;
            lowFirst = false;
        }
        if (p.y() > high.y()) {
            high = p;
            lowFirst = true;
        }
        last = p;
    }
    // The last column and line are still open when the samples run out.
    endLine();
    return lines;
}

void drawLines(QPainter& painter, const QVector<QPolygonF>& lines, const QColor& color, double width)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& line : lines) {
        if (line.size() == 1) {
            // A dataset alone between gaps would vanish as a line of no length.
            painter.setBrush(color);
            painter.drawEllipse(line.first(), width, width);
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.drawPolyline(line);
        }
    }
}

} // namespace

ProfileStyle darkProfileStyle()
{
    // Starts from the default style, so the title stays empty and the font size is unchanged.
    ProfileStyle style;
    style.background = QColor(0x3a, 0x3a, 0x3a);
    style.text = QColor(0xe0, 0xe0, 0xe0);
    style.grid = QColor(0x55, 0x55, 0x55);
    style.depth = QColor(0x64, 0xb5, 0xf6);
    style.temperature = QColor(0xff, 0xb7, 0x4d);
    style.video = QColor(0xef, 0x53, 0x50);
    style.photo = QColor(0x81, 0xc7, 0x84);
    return style;
}

double niceStep(double span, int count)
{
    // The negated comparison also catches a NaN span, which has no usable logarithm.
    if (!(span > 0.0) || count < 1)
        return 1.0;
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalized = raw / magnitude;
    // The normalized value lies from 1 up to 10 and is rounded up, so the step is not smaller than
    // span / count. A span of 1 in 4 parts gives 0.25, normalized 2.5, factor 5 and a step of 0.5.
    const double factor = normalized <= 1.0 ? 1.0 : normalized <= 2.0 ? 2.0 : normalized <= 5.0 ? 5.0 : 10.0;
    return factor * magnitude;
}

QVector<double> AxisRange::ticks() const
{
    QVector<double> values;
    // A step of zero or NaN has no multiples to list.
    if (!(step > 0.0))
        return values;
    // Each tick is computed from its whole number n, so errors do not add up along the axis. The
    // tolerance keeps the end ticks: 3 * 0.1 comes out slightly above 0.3 and would otherwise be
    // dropped from an axis ending there.
    for (double n = std::ceil(min / step - 1e-9); n * step <= max + step * 1e-9; n += 1.0)
        values << n * step;
    return values;
}

ProfilePlot::ProfilePlot(const DivePeriod& period, const QRectF& bounds, const ProfileStyle& style)
    : period(period), bounds(bounds), style(style)
{
    font.setFamily(QStringLiteral("sans-serif"));
    font.setPixelSize(style.fontPixelSize);
    const QFontMetricsF metrics(font);
    lineHeight = metrics.height();

    const QVector<DiveSample>& samples = period.samples;
    // At least one second, so that xForRuntime does not divide by zero for an empty period or one
    // of a single moment.
    const double duration = std::max<double>(1.0, double(period.duration()));
    // The time axis is not rounded outwards like the others: it ends with the period, and the last
    // tick may lie before the right edge. A period of 3100 seconds has a step of 600 and its last
    // tick at 3000.
    time.min = 0.0;
    time.max = duration;
    time.step = duration < 60.0 ? timeStep(secondSteps, duration) : timeStep(minuteSteps, duration);

    // The surface stays at the top; a slightly negative depth (out of the water) lifts it.
    double shallowest, deepest;
    valueBounds(
        samples, [](const DiveSample& s) { return s.depth; }, shallowest, deepest);
    if (std::isnan(deepest))
        shallowest = deepest = 0.0;
    // Zero is kept within the range and the range covers at least one metre. The top is rounded to
    // a whole step too, so depths from -0.2 to 18.3 give an axis from -5 to 20.
    depth = niceRange(std::min(0.0, shallowest), std::max(1.0, deepest), 5);

    double coldest, warmest;
    valueBounds(
        samples, [](const DiveSample& s) { return s.temperature; }, coldest, warmest);
    temperatureKnown = !std::isnan(coldest);
    if (!temperatureKnown)
        coldest = warmest = 20.0;
    const double middle = (coldest + warmest) / 2.0;
    // The range covers at least about one degree around the middle, so tiny changes are not
    // stretched over the full height. Readings from 12.0 to 12.2 widen to 11.6 to 12.6 and give an
    // axis from 11.5 to 13.0 in steps of 0.5.
    temperature = niceRange(std::min(coldest, middle - 0.5), std::max(warmest, middle + 0.5), 4);

    // Margins from the widest label of each side.
    double depthLabels = 0.0;
    for (const double tick : depth.ticks())
        depthLabels = std::max(depthLabels, metrics.horizontalAdvance(axisNumber(tick, depth.step)));
    double temperatureLabels = 0.0;
    for (const double tick : temperature.ticks())
        temperatureLabels = std::max(temperatureLabels, metrics.horizontalAdvance(axisNumber(tick, temperature.step)));
    // The axes' numbers take their series' colours, which the legend names with the units; a short chart
    // (the window's) leaves out the time axis title.
    timeTitle = bounds.height() >= 360.0;
    // The heights reserved above and below the chart are used again by draw, drawLegend, drawAxes
    // and drawMarks to place their parts, so a change here must be made there as well.
    const double top = padding + (style.title.isEmpty() ? 0.0 : lineHeight * 1.5) + lineHeight * legendLines;
    const double left = padding + depthLabels + tickLength + 4.0;
    const double right = padding + temperatureLabels + tickLength + 4.0;
    // Below the chart: the rows of 'v' and 'p' marks, the time labels and the axis title.
    const double bottom = tickLength + lineHeight * 2 * markLines + lineHeight * (timeTitle ? 2.4 : 1.2) + padding;
    plot = bounds.adjusted(left, top, -right, -bottom);
    // Bounds smaller than the margins would give a zero or negative size, which would flip the
    // mappings or make sampleNear divide by zero.
    if (plot.width() < 1.0)
        plot.setWidth(1.0);
    if (plot.height() < 1.0)
        plot.setHeight(1.0);
}

QString ProfilePlot::timeUnit() const
{
    // The step tells which table was used: the second steps end at 30 and the minute steps begin
    // at 60.
    return time.step < 60.0 ? QStringLiteral("s") : QStringLiteral("h:mm");
}

QStringList ProfilePlot::timeLabels() const
{
    QStringList labels;
    for (const double tick : time.ticks())
        labels << timeAxisText(tick, time.step);
    return labels;
}

double ProfilePlot::xForRuntime(double seconds) const
{
    return plot.left() + (seconds - time.min) / (time.max - time.min) * plot.width();
}

double ProfilePlot::yForDepth(double metres) const
{
    // Depth grows downwards from the top edge: on an axis from 0 to 20, a depth of 5 lies a
    // quarter of the way down.
    return plot.top() + (metres - depth.min) / (depth.max - depth.min) * plot.height();
}

double ProfilePlot::yForTemperature(double celsius) const
{
    // Measured up from the bottom edge, so warmer is higher, opposite to the depth axis.
    return plot.bottom() - (celsius - temperature.min) / (temperature.max - temperature.min) * plot.height();
}

// Converts x back to seconds and searches by halving, which needs the samples in ascending
// runtime. An x left of the first sample or right of the last gives that end sample, not -1.
int ProfilePlot::sampleNear(double x) const
{
    if (!hasChart())
        return -1;
    const QVector<DiveSample>& samples = period.samples;
    const double seconds = time.min + (x - plot.left()) / plot.width() * (time.max - time.min);
    const auto after = std::lower_bound(samples.begin(), samples.end(), seconds,
                                        [](const DiveSample& s, double t) { return double(s.runtime) < t; });
    if (after == samples.begin())
        return 0;
    if (after == samples.end())
        return samples.size() - 1;
    const auto before = after - 1;
    // A tie goes to the earlier sample: with samples at 10 and 20 seconds, 15 picks the one at 10.
    const bool nearerBefore = seconds - double(before->runtime) <= double(after->runtime) - seconds;
    return int((nearerBefore ? before : after) - samples.begin());
}

void ProfilePlot::draw(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    painter.fillRect(bounds, style.background);
    if (!style.title.isEmpty()) {
        painter.setPen(style.text);
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(
            QRectF(bounds.left() + padding, bounds.top() + padding, bounds.width() - 2 * padding, lineHeight * 1.5),
            Qt::AlignLeft | Qt::AlignTop, style.title);
        painter.setFont(font);
    }
    if (!hasChart()) {
        painter.setPen(style.text);
        painter.drawText(bounds.adjusted(padding, padding, -padding, -padding), Qt::AlignCenter | Qt::TextWordWrap,
                         period.singleDatasetText());
        // This early return needs its own restore to match the save above.
        painter.restore();
        return;
    }
    // The order sets what lies on top: the curves are drawn last, over the grid and the dashed
    // video guides.
    drawLegend(painter);
    drawAxes(painter);
    drawMarks(painter);
    drawSeries(painter);
    painter.restore();
}

void ProfilePlot::drawLegend(QPainter& painter) const
{
    const QFontMetricsF metrics(font);
    double x = plot.left();
    const double y = plot.top() - lineHeight * legendLines;
    const double middle = y + lineHeight / 2.0;
    // Each entry moves x past itself, so the next one follows directly and a missing temperature
    // entry leaves no hole.
    auto entry = [&](const QColor& color, const QString& symbol, const QString& label) {
        painter.setPen(QPen(color, 2.0));
        if (symbol.isEmpty()) {
            painter.drawLine(QPointF(x, middle), QPointF(x + 18.0, middle));
            x += 22.0;
        } else {
            painter.drawText(QRectF(x, y, lineHeight, lineHeight), Qt::AlignCenter, symbol);
            x += lineHeight;
        }
        painter.setPen(style.text);
        painter.drawText(QRectF(x, y, metrics.horizontalAdvance(label) + 1.0, lineHeight), Qt::AlignVCenter, label);
        x += metrics.horizontalAdvance(label) + 16.0;
    };
    entry(style.depth, QString(), QStringLiteral("Depth (m)"));
    if (temperatureKnown)
        entry(style.temperature, QString(), QStringLiteral("Temperature (°C)"));
    entry(style.video, QStringLiteral("v"), QStringLiteral("Video start"));
    entry(style.photo, QStringLiteral("p"), QStringLiteral("Timelapse photo"));
    // A chart without the time axis's title names its unit here.
    if (!timeTitle) {
        const QString unit = QStringLiteral("Time (%1)").arg(timeUnit());
        // Uses the text colour that the last entry left in the painter.
        painter.drawText(QRectF(x, y, metrics.horizontalAdvance(unit) + 1.0, lineHeight), Qt::AlignVCenter, unit);
    }
}

void ProfilePlot::drawAxes(QPainter& painter) const
{
    const QFontMetricsF metrics(font);
    // The frame is drawn as a rectangle, which a brush left in the painter would fill, covering
    // the grid.
    painter.setBrush(Qt::NoBrush);

    // Grid along the depth ticks, then the frame.
    painter.setPen(QPen(style.grid, 1.0));
    for (const double tick : depth.ticks())
        painter.drawLine(QPointF(plot.left(), crisp(yForDepth(tick))), QPointF(plot.right(), crisp(yForDepth(tick))));
    for (const double tick : time.ticks())
        painter.drawLine(QPointF(crisp(xForRuntime(tick)), plot.top()),
                         QPointF(crisp(xForRuntime(tick)), plot.bottom()));
    painter.setPen(QPen(style.text, 1.0));
    painter.drawRect(
        QRectF(QPointF(crisp(plot.left()), crisp(plot.top())), QPointF(crisp(plot.right()), crisp(plot.bottom()))));

    for (const double tick : depth.ticks()) {
        const double y = crisp(yForDepth(tick));
        painter.drawLine(QPointF(plot.left() - tickLength, y), QPointF(plot.left(), y));
        const QRectF label(bounds.left(), y - lineHeight / 2.0, plot.left() - tickLength - 3.0 - bounds.left(),
                           lineHeight);
        painter.setPen(style.depth);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, axisNumber(tick, depth.step));
        // Back to the text colour for the next tick's line.
        painter.setPen(style.text);
    }
    if (temperatureKnown) {
        for (const double tick : temperature.ticks()) {
            const double y = crisp(yForTemperature(tick));
            painter.drawLine(QPointF(plot.right(), y), QPointF(plot.right() + tickLength, y));
            const QRectF label(plot.right() + tickLength + 3.0, y - lineHeight / 2.0, bounds.right() - plot.right(),
                               lineHeight);
            painter.setPen(style.temperature);
            painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, axisNumber(tick, temperature.step));
            painter.setPen(style.text);
        }
    }
    // Skips the two rows of marks, matching the bottom margin set in the constructor.
    const double labelsTop = plot.bottom() + tickLength + lineHeight * 2 * markLines;
    for (const double tick : time.ticks()) {
        const double x = crisp(xForRuntime(tick));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tickLength));
        const QString text = timeAxisText(tick, time.step);
        const double width = metrics.horizontalAdvance(text) + 2.0;
        painter.drawText(QRectF(x - width / 2.0, labelsTop, width, lineHeight), Qt::AlignCenter, text);
    }
    if (timeTitle)
        painter.drawText(QRectF(plot.left(), labelsTop + lineHeight, plot.width(), lineHeight * 1.2), Qt::AlignCenter,
                         QStringLiteral("Time since start (%1)").arg(timeUnit()));
}

void ProfilePlot::drawMarks(QPainter& painter) const
{
    const QFontMetricsF metrics(font);
    const double rowHeight = lineHeight * markLines;
    const double letterWidth = metrics.horizontalAdvance(QStringLiteral("p")) + 3.0;
    struct Row {
        char type;
        QColor color;
        double top;
        QVector<QLineF> ticks;
        QVector<double> letters;
    } rows[] = {{'v', style.video, plot.bottom() + tickLength, {}, {}},
                {'p', style.photo, plot.bottom() + tickLength + rowHeight, {}, {}}};
    // A timelapse leaves thousands of marks: one tick per pixel column, and letters only where they fit.
    for (const DiveSample& sample : period.samples) {
        if (sample.type != 'v' && sample.type != 'p')
            continue;
        // The index relies on the order of the rows above, as do the guides, which take the video
        // ticks from the first row.
        Row& row = rows[sample.type == 'v' ? 0 : 1];
        const double x = crisp(xForRuntime(double(sample.runtime)));
        // Comparing for equality is exact here, because crisp gives every mark in a pixel column
        // the same number. Checking the last tick is enough while the samples are in order of
        // time.
        if (!row.ticks.isEmpty() && row.ticks.last().x1() == x)
            continue;
        row.ticks << QLineF(x, row.top, x, row.top + 3.0);
        // Spacing is measured from the last letter drawn, not the last tick. With a letter width
        // of 10, ticks at 100.5, 105.5 and 110.5 get letters at the first and third.
        if (row.letters.isEmpty() || x - row.letters.last() >= letterWidth)
            row.letters << x;
    }
    // A video start also marks the chart, so the footage can be found on the profile.
    QVector<QLineF> guides;
    for (const QLineF& tick : rows[0].ticks)
        guides << QLineF(tick.x1(), plot.top(), tick.x1(), plot.bottom());
    painter.setPen(QPen(style.video, 1.0, Qt::DashLine));
    painter.drawLines(guides);
    for (const Row& row : rows) {
        painter.setPen(QPen(row.color, 1.0));
        painter.drawLines(row.ticks);
        const QString letter(QLatin1Char(row.type));
        for (const double x : row.letters)
            painter.drawText(QRectF(x - letterWidth / 2.0, row.top + 2.0, letterWidth, rowHeight - 2.0),
                             Qt::AlignHCenter | Qt::AlignTop, letter);
    }
}

// The member pointers choose the value and its axis, so depth and temperature are split and
// thinned alike. A NaN value ends the line.
QVector<QPolygonF> ProfilePlot::valueLines(double DiveSample::*value, double (ProfilePlot::*toY)(double) const) const
{
    return seriesLines(period.samples, [&](const DiveSample& s, QPointF& p) {
        if (std::isnan(s.*value))
            return false;
        p = QPointF(xForRuntime(double(s.runtime)), (this->*toY)(s.*value));
        return true;
    });
}

QVector<QPolygonF> ProfilePlot::depthLines() const
{
    return valueLines(&DiveSample::depth, &ProfilePlot::yForDepth);
}

QVector<QPolygonF> ProfilePlot::temperatureLines() const
{
    return temperatureKnown ? valueLines(&DiveSample::temperature, &ProfilePlot::yForTemperature)
                            : QVector<QPolygonF>();
}

void ProfilePlot::drawSeries(QPainter& painter) const
{
    painter.save();
    // The clip reaches slightly past the plot, so a line running along its edge, such as depth 0
    // at the top, keeps its full width.
    painter.setClipRect(plot.adjusted(-3.0, -3.0, 3.0, 3.0));
    // Drawn first, so the water and the depth line lie over it.
    drawLines(painter, temperatureLines(), style.temperature, 1.5);
    const QVector<QPolygonF> lines = depthLines();
    // The water above the diver, lightly filled from the surface down to the line.
    QColor water = style.depth;
    water.setAlphaF(0.15);
    // The constructor keeps depth.min at or below 0, so this is the height of depth 0 even where
    // the axis starts above the surface.
    const double surface = yForDepth(std::max(0.0, depth.min));
    painter.setPen(Qt::NoPen);
    painter.setBrush(water);
    for (const QPolygonF& line : lines) {
        // A single point encloses no area; drawLines shows it as a dot.
        if (line.size() < 2)
            continue;
        QPolygonF area = line;
        // Two corners at the surface, above the line's last and first points, close the shape.
        // Each line is filled on its own, so the gaps between them stay empty.
        area << QPointF(line.last().x(), surface) << QPointF(line.first().x(), surface);
        painter.drawPolygon(area);
    }
    drawLines(painter, lines, style.depth, 2.0);
    painter.restore();
}

void ProfilePlot::drawHighlight(QPainter& painter, int index) const
{
    // Accepts the -1 that sampleNear gives without a chart, and draws nothing.
    if (!hasChart() || index < 0 || index >= period.samples.size())
        return;
    const DiveSample& sample = period.samples.at(index);
    const double x = xForRuntime(double(sample.runtime));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(style.text, 1.0, Qt::DotLine));
    painter.drawLine(QPointF(crisp(x), plot.top()), QPointF(crisp(x), plot.bottom()));
    // Ringed in the text colour, so a dot stands out on its own line.
    painter.setPen(QPen(style.text, 1.5));
    // An unknown value gets no dot, but the vertical line still marks the time. The dots use the
    // unrounded x, as the curves do, so they sit on their lines.
    if (!std::isnan(sample.depth)) {
        painter.setBrush(style.depth);
        painter.drawEllipse(QPointF(x, yForDepth(sample.depth)), 5.0, 5.0);
    }
    if (temperatureKnown && !std::isnan(sample.temperature)) {
        painter.setBrush(style.temperature);
        painter.drawEllipse(QPointF(x, yForTemperature(sample.temperature)), 5.0, 5.0);
    }
    painter.restore();
}
