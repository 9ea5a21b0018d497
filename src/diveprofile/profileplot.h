#pragma once

// The drawing of one logging period, shared by the window's chart and the SVG picture:
// depth downwards from the surface at the top, temperature on a second axis at the
// right, video starts ('v') and timelapse photos ('p') as marks along the time axis.

#include "diveperiod.h"

#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

struct AxisRange {
    double min = 0.0;
    double max = 1.0;
    double step = 1.0; // ticks at the multiples of step within [min, max]

    QVector<double> ticks() const;
};

struct ProfileStyle {
    QColor background = QColor(0xff, 0xff, 0xff);
    QColor text = QColor(0x21, 0x21, 0x21);
    QColor grid = QColor(0xdd, 0xdd, 0xdd);
    QColor depth = QColor(0x15, 0x65, 0xc0);
    QColor temperature = QColor(0xe6, 0x51, 0x00);
    QColor video = QColor(0xc6, 0x28, 0x28);
    QColor photo = QColor(0x2e, 0x7d, 0x32);
    QString title; // drawn above the chart when not empty
    int fontPixelSize = 12;
};

// The same roles in colours that read on the window's dark theme.
ProfileStyle darkProfileStyle();

class ProfilePlot {
public:
    ProfilePlot(const DivePeriod& period, const QRectF& bounds, const ProfileStyle& style = ProfileStyle());

    // Fewer than two datasets give a line of text instead of a chart.
    bool hasChart() const { return period.samples.size() >= 2; }
    bool hasTemperature() const { return temperatureKnown; }
    const AxisRange& timeAxis() const { return time; }
    const AxisRange& depthAxis() const { return depth; }
    const AxisRange& temperatureAxis() const { return temperature; }
    QRectF plotArea() const { return plot; }
    // The time axis's unit, "h:mm" or "s" for a period under a minute, and its ticks' labels.
    QString timeUnit() const;
    QStringList timeLabels() const;

    double xForRuntime(double seconds) const;
    double yForDepth(double metres) const;
    double yForTemperature(double celsius) const;
    // The dataset nearest to x, -1 without a chart.
    int sampleNear(double x) const;

    // The lines drawn for each value, split where a value is impossible (in item coordinates).
    QVector<QPolygonF> depthLines() const;
    QVector<QPolygonF> temperatureLines() const;

    void draw(QPainter& painter) const;
    // The marker of one dataset (a line across the chart and its values' dots) for hovering.
    void drawHighlight(QPainter& painter, int index) const;

private:
    void drawAxes(QPainter& painter) const;
    void drawSeries(QPainter& painter) const;
    void drawMarks(QPainter& painter) const;
    void drawLegend(QPainter& painter) const;
    QVector<QPolygonF> valueLines(double DiveSample::*value, double (ProfilePlot::*toY)(double) const) const;

    const DivePeriod& period;
    QRectF bounds;
    ProfileStyle style;
    QFont font;
    QRectF plot;
    AxisRange time;
    AxisRange depth;
    AxisRange temperature;
    bool temperatureKnown = false;
    bool timeTitle = false;
    double lineHeight = 0.0;
};

// A nice step (1, 2 or 5 times a power of ten) dividing span into about count parts.
double niceStep(double span, int count);
