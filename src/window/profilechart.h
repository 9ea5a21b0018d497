#pragma once

// The window's chart of one logging period: the same drawing as the SVG picture,
// kept as an image so that hovering repaints only the marker of one dataset.

#include "diveperiod.h"
#include "profileplot.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class ProfileChart : public QQuickPaintedItem {
    Q_OBJECT
    // A period as the window's profile entries carry it (see profileEntries).
    Q_PROPERTY(QVariant period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY styleChanged)
    Q_PROPERTY(bool hasChart READ hasChart NOTIFY periodChanged)
    // What shows instead of a chart for fewer than two datasets, empty otherwise.
    Q_PROPERTY(QString text READ text NOTIFY periodChanged)
    Q_PROPERTY(int impossibleValues READ impossibleValues NOTIFY periodChanged)
    // { timeMin, timeMax, depthMin, depthMax, temperatureMin, temperatureMax, hasTemperature }
    Q_PROPERTY(QVariantMap axes READ axes NOTIFY layoutChanged)
    // One { type: "v" or "p", runtime, x } per mark along the time axis.
    Q_PROPERTY(QVariantList marks READ marks NOTIFY layoutChanged)
    Q_PROPERTY(QRectF plotArea READ plotArea NOTIFY layoutChanged)
    // The depth line's pieces as drawn, one { left, right, points } each: an impossible depth splits it.
    Q_PROPERTY(QVariantList depthLines READ depthLines NOTIFY layoutChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex WRITE setHoveredIndex NOTIFY hoveredIndexChanged)
    // The hovered dataset's time and values, empty when none is hovered.
    Q_PROPERTY(QString hoverText READ hoverText NOTIFY hoveredIndexChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY styleChanged)
    Q_PROPERTY(QColor depthColor READ depthColor NOTIFY styleChanged)
    Q_PROPERTY(QColor temperatureColor READ temperatureColor NOTIFY styleChanged)
    Q_PROPERTY(QColor videoColor READ videoColor NOTIFY styleChanged)
    Q_PROPERTY(QColor photoColor READ photoColor NOTIFY styleChanged)

public:
    explicit ProfileChart(QQuickItem* parent = nullptr);
    ~ProfileChart() override;

    QVariant period() const;
    void setPeriod(const QVariant& value);
    bool dark() const { return isDark; }
    void setDark(bool value);
    bool hasChart() const;
    QString text() const;
    int impossibleValues() const;
    QVariantMap axes() const;
    QVariantList marks() const;
    QRectF plotArea() const;
    QVariantList depthLines() const;
    int hoveredIndex() const { return hovered; }
    void setHoveredIndex(int index);
    QString hoverText() const;
    QColor backgroundColor() const { return style.background; }
    QColor depthColor() const { return style.depth; }
    QColor temperatureColor() const { return style.temperature; }
    QColor videoColor() const { return style.video; }
    QColor photoColor() const { return style.photo; }

    // The dataset nearest to x (item coordinates), -1 without a chart.
    Q_INVOKABLE int indexAt(qreal x) const;
    Q_INVOKABLE qreal xForRuntime(qreal seconds) const;
    Q_INVOKABLE qreal yForDepth(qreal metres) const;
    Q_INVOKABLE qreal yForTemperature(qreal celsius) const;

    void paint(QPainter* painter) override;

signals:
    void periodChanged();
    void styleChanged();
    void layoutChanged();
    void hoveredIndexChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    const ProfilePlot* plot() const;
    void relayout();

    DivePeriodHandle handle;
    DivePeriod empty;
    ProfileStyle style;
    bool isDark = false;
    int hovered = -1;
    mutable std::unique_ptr<ProfilePlot> layout;
    QImage cache; // the chart without the hover marker
};

// Makes ProfileChart known to QML as "Marovex.Profile" 1.0; safe to call more than once.
void registerProfileChart();
