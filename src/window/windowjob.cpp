/*
 * Holds one job's state for the window and derives from it what the bar, the button and the wait
 * pop-up show. start() marks the job busy, reports arrive through setReport(), and one that
 * reaches its end clears the busy flag. Subclasses supply the rule in blocker() and may act on a
 * report in reported().
 */
#include "windowjob.h"

WindowJob::WindowJob(QObject* parent) : QObject(parent)
{
    connect(this, &WindowJob::busyChanged, this, &WindowJob::rulesChanged);
    connect(this, &WindowJob::waitingChanged, this, &WindowJob::rulesChanged);
    // waitState() reads both the busy flag and the report, so a change of either announces it.
    connect(this, &WindowJob::busyChanged, this, &WindowJob::waitStateChanged);
    connect(this, &WindowJob::reportChanged, this, &WindowJob::waitStateChanged);
}

void WindowJob::setBusy(bool value)
{
    if (assignChanged(isBusy, value))
        emit busyChanged();
}

void WindowJob::setWaiting(bool value)
{
    if (assignChanged(isWaiting, value))
        emit waitingChanged();
}

QVariantMap WindowJob::report() const
{
    return {{QStringLiteral("from"), lastFrom},
            {QStringLiteral("to"), lastTo},
            {QStringLiteral("value"), lastValue},
            {QStringLiteral("text"), lastText},
            {QStringLiteral("outcome"), lastOutcome}};
}

Outcome WindowJob::outcome() const
{
    // A report without an outcome of its own stands as its bar shows it: running short of its end, else done.
    if (lastOutcome.isEmpty())
        return running() ? Outcome::Running : Outcome::Done;
    return outcomeFromName(lastOutcome);
}

QString WindowJob::waitState() const
{
    // Busy goes first: a last report that failed shows as "failed" only once setReport() has
    // cleared the busy flag.
    if (running() || isBusy)
        return QStringLiteral("running");
    const Outcome kind = outcome();
    if (kind == Outcome::Failed || kind == Outcome::Refused)
        return QStringLiteral("failed");
    if (kind == Outcome::Partial || kind == Outcome::Warned)
        return QStringLiteral("partial");
    return QString();
}

void WindowJob::setNextOutcome(const QVariant& name)
{
    nextOutcome = name.isNull() ? QString() : name.toString();
}

void WindowJob::setReport(const QVariant& from, const QVariant& to, const QVariant& value, const QVariant& text)
{
    showReport(from.toDouble(), to.toDouble(), value.toDouble(), text.isNull() ? QString() : text.toString(),
               nextOutcome);
    // Used up by this report, so a later one sent without an outcome does not inherit it.
    nextOutcome.clear();
    // A report of 1 of 3 makes the job busy even without start(); 3 of 3 ends it. reported() comes
    // after, so it sees the new flag.
    setBusy(running());
    reported();
}

void WindowJob::showReport(double from, double to, double value, const QString& text, const QString& outcome,
                           bool before)
{
    idle = before;
    lastFrom = from;
    lastTo = to;
    lastValue = value;
    lastText = text;
    lastOutcome = outcome;
    emit reportChanged();
}

void WindowJob::clearReport()
{
    // 0 of 3 would count as running, but the last argument marks the bar idle, which keeps
    // running() false. The busy flag is not touched.
    showReport(0, 3, 0, QString(), QString(), true);
}

bool WindowJob::start()
{
    // A refused start changes nothing.
    if (!ready())
        return false;
    setBusy(true);
    return true;
}
