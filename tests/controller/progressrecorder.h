#pragma once

// Records an AppController progress signal the way the window receives it:
// queued to the main thread, in emission order. (A QSignalSpy records on the
// emitting thread, where worker reports would overtake the relayed link messages.)

#include "appcontroller.h"

#include <QDebug>
#include <QList>
#include <QObject>
#include <QString>
#include <QtTest>

struct ProgressReport {
    int from = 0;
    int to = 0;
    int value = 0;
    QString text;

    bool operator==(const ProgressReport& other) const
    {
        return from == other.from && to == other.to && value == other.value && text == other.text;
    }
    bool ends() const { return value >= to; }
};

inline QDebug operator<<(QDebug debug, const ProgressReport& report)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "(" << report.from << ", " << report.to << ", " << report.value << ", " << report.text << ")";
    return debug;
}

namespace QTest {
template <> inline char* toString(const ProgressReport& report)
{
    QString text;
    QDebug(&text) << report;
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

using ProgressReports = QList<ProgressReport>;
Q_DECLARE_METATYPE(ProgressReports)

class ProgressRecorder : public QObject {
public:
    using Signal = void (AppController::*)(QVariant, QVariant, QVariant, QVariant);
    using OutcomeSignal = void (AppController::*)(QVariant);

    // With outcomeSignal, each report's outcome as the signal just before it told it (outcomes).
    ProgressRecorder(AppController& controller, Signal signal, OutcomeSignal outcomeSignal = nullptr)
    {
        if (outcomeSignal)
            connect(&controller, outcomeSignal, this, [this](const QVariant& outcome) { next = outcome.toString(); });
        connect(&controller, signal, this,
                [this](const QVariant& from, const QVariant& to, const QVariant& value, const QVariant& text) {
                    reports.append({from.toInt(), to.toInt(), value.toInt(), text.toString()});
                    outcomes.append(next);
                    next.clear();
                });
    }

    // Waits for a report that ends the job (value at its bound), then lets stragglers arrive.
    bool waitForEnd(int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!hasEnded() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        QThreadPool::globalInstance()->waitForDone(timeoutMs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return hasEnded();
    }

    bool hasEnded() const { return !reports.isEmpty() && reports.last().ends(); }

    QStringList texts() const
    {
        QStringList result;
        for (const ProgressReport& report : reports)
            result << report.text;
        return result;
    }

    ProgressReports reports;
    QStringList outcomes; // empty where no outcome came before a report

private:
    QString next;
};
