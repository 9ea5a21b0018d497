/*
 * Shows a time as text and lets it run on from a known start. Both ways of starting it go through
 * start, which records the start time and the moment it was shown; tick works the text out anew
 * from these two, so a late or missed timer event loses no time. Typing another text clears the
 * origin, and with it the running state.
 */
#include "controllerclock.h"

namespace {

// The controller's clock holds whole years up to 2105 (32 bits of seconds end in February 2106).
const int firstYear = 1970;
const int lastYear = 2105;

} // namespace

const QString ControllerClock::format = QStringLiteral("yyyy-MM-dd hh:mm:ss");

ControllerClock::ControllerClock(QObject* parent) : QObject(parent), now([] { return QDateTime::currentDateTime(); })
{
    // A quarter second, so the field never lags a whole second behind.
    timer.setInterval(250);
    connect(&timer, &QTimer::timeout, this, &ControllerClock::tick);
}

QDateTime ControllerClock::parse(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, format);
    // Writing the time back and comparing catches text that was read as something other than what
    // it says. The years 1970 and 2105 themselves are accepted.
    if (!when.isValid() || when.toString(format) != text || when.date().year() < firstYear ||
        when.date().year() > lastYear)
        return {};
    return when;
}

void ControllerClock::setText(const QString& value)
{
    // A field that hands back the text it was just given must not count as typing, or the clock
    // would stop.
    if (value == shown)
        return;
    origin = Origin::None;
    timer.stop();
    shown = value;
    emit textChanged();
}

QString ControllerClock::source() const
{
    switch (origin) {
    case Origin::Controller:
        return QStringLiteral("Controller time");
    case Origin::Computer:
        return QStringLiteral("Computer time");
    case Origin::None:
        break;
    }
    return shown.isEmpty() ? QString() : QStringLiteral("Typed time");
}

QString ControllerClock::problem() const
{
    // An empty field sends the computer's time at Save.
    if (shown.isEmpty() || parse(shown).isValid())
        return {};
    return QStringLiteral(
        "Enter the date as yyyy-MM-dd hh:mm:ss, or leave the field empty for the computer's current time.");
}

void ControllerClock::setStartedAt(double value)
{
    // Moving this moment back by 5000 ms makes a running field show a time five seconds later.
    startedMs = static_cast<qint64>(value);
    tick();
}

void ControllerClock::showComputerTime()
{
    // From the current second's start, so the field turns with the computer's clock.
    const QDateTime current = now();
    // At 12:00:00.700 the start becomes 12:00:00.000, so the field turns to 12:00:01 after 300 ms
    // instead of a full second.
    const QDateTime second = current.addMSecs(-current.time().msec());
    start(Origin::Computer, second, second.toString(format), second.toMSecsSinceEpoch());
}

QString ControllerClock::textToSend()
{
    // The shown text can be a timer interval old, so it is brought up to date before it is sent.
    tick();
    return shown;
}

void ControllerClock::tick()
{
    if (!running())
        return;
    // Whole seconds only: 2999 ms after the start still counts as 2.
    const qint64 seconds = (now().toMSecsSinceEpoch() - startedMs) / 1000;
    const QString value = startTime.addSecs(seconds).toString(format);
    if (value == shown)
        return;
    shown = value;
    emit textChanged();
}

void ControllerClock::showControllerTime(const QString& value)
{
    start(Origin::Controller, parse(value), value, now().toMSecsSinceEpoch());
}

void ControllerClock::start(Origin from, const QDateTime& when, const QString& value, qint64 shownAt)
{
    // Set before running() is asked, since that reads origin. A time that is not valid leaves the
    // clock stopped with its text shown.
    origin = when.isValid() ? from : Origin::None;
    if (running()) {
        startTime = when;
        startedMs = shownAt;
        timer.start();
    } else {
        timer.stop();
    }
    shown = value;
    // Sent even when the text is the same, because source and running change with this signal too.
    emit textChanged();
}
