#pragma once

#include "assignchanged.h"
#include "outcome.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// Why an action cannot start now, in the words below its button.
namespace JobReason {
inline QString waitFirst()
{
    return QStringLiteral("Wait until the running job has finished.");
}
inline QString connectFirst()
{
    return QStringLiteral("Connect first.");
}
inline QString destinationFirst()
{
    return QStringLiteral("Choose a destination folder first.");
}
} // namespace JobReason

// One kind of job as the window shows it: whether it runs, its bar's last report and how that stands, and whether
// its button may start it now, with the reason shown below the button when not. The controller sends a report's
// outcome just before the report (setNextOutcome, then setReport).
class WindowJob : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    // {from, to, value, text, outcome}: the bar's range and line, and the outcome's name ("" when none was sent).
    Q_PROPERTY(QVariantMap report READ report NOTIFY reportChanged)
    // Done before any report: nothing is left undone.
    Q_PROPERTY(JobOutcome::Kind outcome READ outcome NOTIFY reportChanged)
    Q_PROPERTY(QString text READ text NOTIFY reportChanged)
    // Another job holds what this one needs (the controller's port, the destination folder).
    Q_PROPERTY(bool waiting READ waiting WRITE setWaiting NOTIFY waitingChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY rulesChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY rulesChanged)
    // How the wait pop-up shows the last report: "running" open with its line (also while the job goes on past a
    // report's end), "failed" or "partial" open until the user closes it, "" closed (the job did all it should).
    Q_PROPERTY(QString waitState READ waitState NOTIFY waitStateChanged)
public:
    explicit WindowJob(QObject* parent = nullptr);

    bool busy() const { return isBusy; }
    void setBusy(bool value);
    bool waiting() const { return isWaiting; }
    void setWaiting(bool value);
    QVariantMap report() const;
    Outcome outcome() const;
    QString text() const { return lastText; }
    bool ready() const { return reason().isEmpty(); }
    QString reason() const { return blocker(); }
    QString waitState() const;
    // A report came since the bar was cleared.
    bool hasReport() const { return !idle; }
    // The last report is short of its end (a job's status line); the bar before any report is not.
    bool running() const { return !idle && lastValue < lastTo; }

    Q_INVOKABLE void setNextOutcome(const QVariant& name);
    // Shows a report on the bar; the job is busy while it is short of its end.
    Q_INVOKABLE void setReport(const QVariant& from, const QVariant& to, const QVariant& value, const QVariant& text);
    // The bar as before any job: its last result no longer tells about what a job would do now.
    Q_INVOKABLE void clearReport();
    // Starts the job when its rule lets it: busy until its last report.
    Q_INVOKABLE bool start();

signals:
    void busyChanged();
    void waitingChanged();
    void reportChanged();
    void rulesChanged();
    void waitStateChanged();

protected:
    // The reason the job's button cannot start it now; empty when it can.
    virtual QString blocker() const = 0;
    // A report was shown and the busy flag set from it: what a kind of job does at its end.
    virtual void reported() {}
    // The report's outcome as typed, once its line is shown.
    void showReport(double from, double to, double value, const QString& text, const QString& outcome,
                    bool before = false); // before: the bar as before any job
    // An input of a rule changed: the rules are asked again.
    template <typename T> void setInput(T& field, const T& value)
    {
        if (assignChanged(field, value))
            emit rulesChanged();
    }
    // The last report in other words (a job's end told as what it did), or another job's last report as this one's.
    void rewordReport(const QString& text, Outcome outcome)
    {
        showReport(lastFrom, lastTo, lastValue, text, outcomeName(outcome));
    }
    void showReportOf(const WindowJob& other)
    {
        showReport(other.lastFrom, other.lastTo, other.lastValue, other.lastText, other.lastOutcome);
    }

private:
    bool isBusy = false;
    bool isWaiting = false;
    bool idle = true;
    double lastFrom = 0;
    double lastTo = 3;
    double lastValue = 0;
    QString lastText;
    QString lastOutcome;
    QString nextOutcome;
};
