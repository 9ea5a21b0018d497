#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The Settings tab's Date/Time field: after Connect it runs on from the controller's time (after "Now" from the
// computer's) until the user types another time, so Save never sets the rig's clock back by the time spent on the
// tab. Known to QML as ControllerClock; the field shows text and hands what the user types to setText.
class ControllerClock : public QObject {
    Q_OBJECT
    // What the field shows; written by the field when the user types, which stops the clock.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // "Controller time", "Computer time", "Typed time", or empty for an empty field.
    Q_PROPERTY(QString source READ source NOTIFY textChanged)
    Q_PROPERTY(bool running READ running NOTIFY textChanged)
    // Empty, or what is wrong with the typed time (Save waits for it).
    Q_PROPERTY(QString problem READ problem NOTIFY textChanged)
    // The moment (ms since the epoch) the running time was read; the tests move it back.
    Q_PROPERTY(double startedAt READ startedAt WRITE setStartedAt NOTIFY textChanged)
public:
    using Now = std::function<QDateTime()>;

    explicit ControllerClock(QObject* parent = nullptr);

    static const QString format;
    // The local time a "yyyy-MM-dd hh:mm:ss" text names that the controller's clock can hold; invalid for any other
    // text (a time that does not read back the same, as 30 February or a skipped hour, is none).
    static QDateTime parse(const QString& text);

    // The clock the field runs on; the tests set their own.
    void setNow(Now clock) { now = std::move(clock); }

    QString text() const { return shown; }
    void setText(const QString& value);
    QString source() const;
    bool running() const { return origin != Origin::None; }
    QString problem() const;
    double startedAt() const { return static_cast<double>(startedMs); }
    void setStartedAt(double value);

    // The time the controller reported: shown and run on from; a text that is no time is shown as it is and stands.
    Q_INVOKABLE void showControllerTime(const QString& value);
    // "Now": the computer's time, run on from.
    Q_INVOKABLE void showComputerTime();
    // What Save sends: the time the field shows at this moment.
    Q_INVOKABLE QString textToSend();
    // Brings a running field to the current second.
    Q_INVOKABLE void tick();

signals:
    void textChanged();

private:
    enum class Origin { None, Controller, Computer };
    // Shows value, the time when, read at shownAt (ms since the epoch); runs on from it when it is a time.
    void start(Origin from, const QDateTime& when, const QString& value, qint64 shownAt);

    Now now;
    Origin origin = Origin::None;
    QDateTime startTime;
    qint64 startedMs = 0;
    QString shown;
    QTimer timer;
};
