#pragma once

#include "pmvxconfig.h"

#include <QJsonObject>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <initializer_list>

class QSettings;

// One serial port as the enumeration reports it.
struct SerialPortEntry {
    QString name;
    QString description;
    QString location;
    QString manufacturer;
    QString serial;
};

// The device paths of the INI key "SerialPorts" (comma-separated), trimmed, empty ones left out.
QStringList serialPortsSetting(const QSettings& settings);

// The link to the rig's controller: one object per task, used on the thread
// that created it, with blocking reads and writes.
class Nmea;

class PMVXComms : public QObject {
    Q_OBJECT
public:
    explicit PMVXComms(QObject* parent = nullptr);
    ~PMVXComms() override;

    PMVXConfig config;
    QString lastError;
    // The last open failed because this user may not use the device (not because it is busy).
    bool permissionDenied = false;
    // A command accepted a controller's reply on this link: the port leads to a controller.
    bool controllerAnswered = false;
    // Lines of the last dump that were no dataset (each one is logged).
    int unusableDataLines = 0;

    bool writeLine(const QString& line);
    // One reply line, line end included. A line already buffered is returned at once; otherwise
    // each wait for new bytes lasts up to timeoutMs and the call at most (maxReads + 1) waits.
    // Empty or partial when the line does not come in time; empty for a line of several
    // kilobytes without a line end.
    QString readLine(int timeoutMs, int maxReads);

    // Read time limits of the reply exchange and of the data download.
    void setReadTimeouts(int replyTimeoutMs, int dataTimeoutMs);
    // Limits that new link objects start with (tests of a silent controller shorten them).
    static void setDefaultReadTimeouts(int replyTimeoutMs, int dataTimeoutMs);

    // Replaces the system's serial port enumeration (tests); an empty function restores it.
    using PortEnumerator = std::function<QList<SerialPortEntry>()>;
    static void setPortEnumerator(PortEnumerator enumerator);
    // Whether an enumerated port is offered as a controller candidate, by its system location.
    static bool keepsPort(const QString& location);
    // Who the controller on a port is, for the record of its downloads: the port's USB serial number where it has
    // one, else the port's name.
    static QString controllerIdentity(const QString& port);

    // A flag another thread sets to stop the link's work: a dump ends after the dataset being read, the
    // settings are not asked again, and the tasks send no further command. Null: never stopped.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }
    bool stopRequested() const { return stopFlag && stopFlag->load(); }
    // The last command ended early because of the stop (lastError tells it), not because it failed.
    bool endedByStop() const { return stopHit; }

    // Drops what the controller still sends of an earlier exchange (a dump stopped half-way) until it has been
    // quiet for a moment, so that the next reply read is an answer to the next request. Returns the bytes dropped;
    // busy, when given, is called once as soon as something is dropped.
    qint64 dropStaleInput(const std::function<void()>& busy = {});

signals:
    void newMessage(const QString& message);

public slots:
    bool open(const QString& name);
    bool isOpen();
    void close();
    bool getSettings();
    bool getVersion();
    static QVariantList getDevices();
    bool readConfig();
    bool countData();
    bool setConfig(quint32 secondsSinceEpochUtc, quint32 recLedOn, quint32 videoLoggingInterval,
                   quint32 timeLapseInterval, quint32 timeLapseTimeout, quint32 e1FirmwareVersion);
    bool readData(QStringList& resultStrings);
    bool eraseData();
    bool off();
    bool beep();
    bool reboot();
    bool reset();
    bool setTime(quint32 secondsSinceEpochUtc);

private:
    // Empty: nothing arrived in time. Invalid: bytes came, but no sentence with a valid checksum.
    enum class Reply { Empty, Invalid, Valid };

    QString receiveLine(int timeoutMs, int maxReads, bool& received);
    bool portReady();
    bool sendRequest(const char* address, std::initializer_list<quint32> fields = {});
    Reply readReply(int timeoutMs, Nmea& reply, QString* received = nullptr);
    // Reads replies until accept() takes one, at most four; then the communication error.
    bool exchange(const std::function<bool(Nmea& reply)>& accept);
    bool storeSettings(Nmea& reply, bool withGeneration);
    bool acceptClock(Nmea& reply);
    void setFailed(const QString& error);
    // True (with the stop as lastError) once the stop flag is set.
    bool stopped();

    QSerialPort serialPort;
    const std::atomic<bool>* stopFlag = nullptr;
    bool stopHit = false;
    int replyTimeoutMs = 2000;
    int dataTimeoutMs = 10000;
};
