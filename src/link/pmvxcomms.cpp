#include "pmvxcomms.h"

#include "nmea0183.h"
#include "paths.h"
#include "record.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <unistd.h>

QStringList serialPortsSetting(const QSettings& settings)
{
    // Written by hand the value may read back as a list (unquoted commas) or as one text.
    QStringList paths;
    for (const QString& part : settings.value(QStringLiteral("SerialPorts")).toStringList()) {
        for (const QString& path : part.split(QLatin1Char(','))) {
            if (!path.trimmed().isEmpty())
                paths.append(path.trimmed());
        }
    }
    return paths;
}

namespace {

const QString communicationError = QStringLiteral("Communication error. Please try again.");
const QString stoppedSendingError = QStringLiteral("Communication error: the controller stopped sending data.");
const QString unreadableDataError = QStringLiteral("Communication error: the controller sends unreadable data.");
const QString portClosedError = QStringLiteral("Please open serial port first.");
const QString stoppedError = QStringLiteral("Stopped.");

// A reply line longer than this without a line feed is dropped, so that a device that never
// sends one cannot grow the buffer.
const int maxLineLength = 4096;
// Replies that may arrive for one request before the command gives up.
const int maxAttempts = 4;
// Once datasets are flowing, this many reads that time out with nothing received, or more than
// this many lines that arrive but are no dataset, without a dataset in between end the download.
const int maxSilentDataReads = 3;
const int maxUnusableDataLines = 100;
// A controller in the middle of a dump sends without pause: a short look at a fresh port tells it from a quiet
// one, and once it sends, this long without a byte means it is done. A device that never goes quiet is left to
// the request's own checks after the limit.
const int staleInputProbeMs = 20;
const int staleInputQuietMs = 500;
const int maxStaleInputMs = 60 * 1000;

std::atomic<int> defaultReplyTimeoutMs{2000};
std::atomic<int> defaultDataTimeoutMs{10000};

QMutex enumeratorMutex;
PMVXComms::PortEnumerator portEnumerator;

QList<SerialPortEntry> systemPorts()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append(
            {info.portName(), info.description(), info.systemLocation(), info.manufacturer(), info.serialNumber()});
    return ports;
}

// Devices named in the INI key "SerialPorts" (comma-separated paths; only those that exist).
// QSerialPortInfo cannot describe a pseudo-terminal, so such a device is known by its path.
QList<SerialPortEntry> configuredPorts()
{
    QList<SerialPortEntry> ports;
    for (const QString& path : serialPortsSetting(QSettings(getIniFilePath(), QSettings::IniFormat))) {
        if (QFileInfo::exists(path))
            ports.append({path, QString(), path, QString(), QFileInfo(path).fileName()});
    }
    return ports;
}

struct Ports {
    QList<SerialPortEntry> system; // the enumeration's (or the injected) ports
    QList<SerialPortEntry> configured;
};

Ports enumeratePorts()
{
    Ports ports;
    {
        QMutexLocker lock(&enumeratorMutex);
        ports.system = portEnumerator ? portEnumerator() : systemPorts();
    }
    ports.configured = configuredPorts();
    return ports;
}

QJsonObject descriptor(const SerialPortEntry& port)
{
    QJsonObject device;
    device.insert(QStringLiteral("name"), port.name);
    device.insert(QStringLiteral("description"), port.description);
    device.insert(QStringLiteral("location"), port.location);
    device.insert(QStringLiteral("manufacturer"), port.manufacturer);
    device.insert(QStringLiteral("serial"), port.serial);
    return device;
}

// Whether this user lacks the right to use the device. The serial port reports a busy device
// (its lock file or exclusive mode) as a permission error too, so ask the system itself.
bool accessRefused(const QString& location)
{
#ifdef Q_OS_UNIX
    const QString path = location.startsWith(QLatin1Char('/')) ? location : QStringLiteral("/dev/") + location;
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(location);
    return false;
#endif
}

void logPort(const SerialPortEntry& port)
{
    qInfo() << QStringLiteral("Found serial port: name=%1, description=%2, location=%3, manufacturer=%4, serial=%5")
                   .arg(port.name, port.description, port.location, port.manufacturer, port.serial);
}

} // namespace

PMVXComms::PMVXComms(QObject* parent)
    : QObject(parent), replyTimeoutMs(defaultReplyTimeoutMs), dataTimeoutMs(defaultDataTimeoutMs)
{
}

PMVXComms::~PMVXComms()
{
    close();
}

void PMVXComms::setReadTimeouts(int replyTimeout, int dataTimeout)
{
    replyTimeoutMs = replyTimeout;
    dataTimeoutMs = dataTimeout;
}

void PMVXComms::setDefaultReadTimeouts(int replyTimeout, int dataTimeout)
{
    defaultReplyTimeoutMs = replyTimeout;
    defaultDataTimeoutMs = dataTimeout;
}

void PMVXComms::setPortEnumerator(PortEnumerator enumerator)
{
    QMutexLocker lock(&enumeratorMutex);
    portEnumerator = std::move(enumerator);
}

bool PMVXComms::keepsPort(const QString& location)
{
#ifdef Q_OS_MACOS
    // Call-out devices only, without the ones every Mac has.
    return location.contains(QLatin1String("dev/cu")) && !location.contains(QLatin1String("NERD")) &&
           !location.contains(QLatin1String("iPhone")) && !location.contains(QLatin1String("Bluetooth"));
#else
    // USB serial adapters: FTDI and similar, and CDC ACM.
    return location.startsWith(QLatin1String("/dev/ttyUSB")) || location.startsWith(QLatin1String("/dev/ttyACM"));
#endif
}

QString PMVXComms::controllerIdentity(const QString& port)
{
    // A device named in the INI file has no USB serial number of its own (its listed one is its file name).
    for (const SerialPortEntry& entry : enumeratePorts().system) {
        if ((entry.name == port || entry.location == port) && !entry.serial.isEmpty())
            return entry.serial;
    }
    return port;
}

QVariantList PMVXComms::getDevices()
{
    const Ports ports = enumeratePorts();
    QVariantList devices;
    if (ports.system.isEmpty() && ports.configured.isEmpty()) {
        qWarning() << "No serial ports found";
        return devices;
    }
    QStringList listed;
    for (const SerialPortEntry& port : ports.system) {
        logPort(port);
        if (!keepsPort(port.location))
            continue;
        devices.append(QVariant(descriptor(port)));
        listed.append(port.location);
    }
    // A configured device is listed even where the rule above would drop it: the user named it.
    for (const SerialPortEntry& port : ports.configured) {
        logPort(port);
        if (!listed.contains(port.location))
            devices.append(QVariant(descriptor(port)));
    }
    return devices;
}

bool PMVXComms::open(const QString& name)
{
    qInfo() << "Opening port" << name;
    if (serialPort.isOpen()) {
        qInfo() << "Port is already open.";
        return true;
    }
    permissionDenied = false;
    qInfo() << "Looking for port" << name;
    const Ports ports = enumeratePorts();
    for (const SerialPortEntry& port : ports.system + ports.configured) {
        if (port.name != name)
            continue;
        qInfo() << "Port found.";
        // By path: an absolute location is kept as it is, and works for a configured device too.
        serialPort.setPortName(port.location.isEmpty() ? port.name : port.location);
        serialPort.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
        serialPort.setParity(QSerialPort::NoParity);
        serialPort.setFlowControl(QSerialPort::NoFlowControl);
        serialPort.setStopBits(QSerialPort::OneStop);
        if (!serialPort.open(QIODevice::ReadWrite)) {
            qWarning() << "Error opening port:" << serialPort.errorString();
            lastError = serialPort.errorString();
            permissionDenied = serialPort.error() == QSerialPort::PermissionError &&
                               accessRefused(port.location.isEmpty() ? port.name : port.location);
            return false;
        }
        qInfo() << "Port opened.";
        serialPort.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
        return true;
    }
    return false;
}

bool PMVXComms::isOpen()
{
    return serialPort.isOpen();
}

void PMVXComms::close()
{
    if (serialPort.isOpen()) {
        serialPort.close();
        qInfo() << "Closing port: Port closed.";
    } else {
        qInfo() << "Closing port: Port already closed.";
    }
}

bool PMVXComms::writeLine(const QString& line)
{
    qInfo() << "writeLine:" << line;
    const QByteArray bytes = (line.trimmed() + QStringLiteral("\r\n")).toUtf8();
    // A closed port accepts nothing (and QIODevice would add a warning of its own).
    const qint64 written = serialPort.isOpen() ? serialPort.write(bytes) : -1;
    if (written != bytes.size()) {
        qWarning() << "writeLine error, bytes don't match.";
        return false;
    }
    // Without an event loop on this thread the bytes only leave while we wait; a request that
    // no read follows (the beep) must not stay in the buffer when the port closes.
    // A port that takes nothing within the time limit (a stalled or hung-up device) has not
    // sent the line: a request that never left is a failure, not a success.
    if (!serialPort.waitForBytesWritten(replyTimeoutMs) && serialPort.bytesToWrite() > 0) {
        qWarning() << "writeLine error, bytes don't match.";
        return false;
    }
    return true;
}

QString PMVXComms::readLine(int timeoutMs, int maxReads)
{
    bool received = false;
    return receiveLine(timeoutMs, maxReads, received);
}

// As readLine; received tells whether any bytes came (a dropped over-long line is no silence).
QString PMVXComms::receiveLine(int timeoutMs, int maxReads, bool& received)
{
    // A complete line that is already buffered is taken at once: waitForReadyRead() only reports
    // new bytes, so waiting first would lose replies that arrived together. Each wait is bounded
    // by timeoutMs, the whole call by (maxReads + 1) waits, as a reply in pieces may take.
    QElapsedTimer timer;
    timer.start();
    const qint64 budget = qint64(maxReads + 1) * timeoutMs;
    while (!serialPort.canReadLine() && serialPort.bytesAvailable() < maxLineLength) {
        const qint64 left = budget - timer.elapsed();
        if (left <= 0 || !serialPort.waitForReadyRead(int(qMin<qint64>(timeoutMs, left))))
            break;
    }
    QByteArray raw = serialPort.canReadLine() ? serialPort.readLine(maxLineLength) : serialPort.read(maxLineLength - 1);
    received = !raw.isEmpty();
    QString result;
    if (raw.size() >= maxLineLength - 1 && !raw.endsWith('\n')) {
        qWarning() << "readLine: no line end within" << maxLineLength << "bytes, dropped.";
    } else {
        const int nul = raw.indexOf('\0');
        result = QString::fromUtf8(nul >= 0 ? raw.left(nul) : raw);
    }
    qInfo() << "readLine:" << result;
    return result;
}

bool PMVXComms::portReady()
{
    if (serialPort.isOpen())
        return true;
    lastError = portClosedError;
    qWarning().noquote() << lastError;
    return false;
}

bool PMVXComms::sendRequest(const char* address, std::initializer_list<quint32> fields)
{
    Nmea request(address);
    for (quint32 field : fields)
        request.AddLong(static_cast<long>(field));
    request.AddChecksum();
    return writeLine(QString::fromLatin1(request.GetSentence().c_str()));
}

PMVXComms::Reply PMVXComms::readReply(int timeoutMs, Nmea& reply, QString* received)
{
    bool anything = false;
    const QString line = receiveLine(timeoutMs, 3, anything);
    if (received)
        *received = line;
    if (!anything)
        return Reply::Empty;
    if (line.isEmpty())
        return Reply::Invalid;
    reply.Init(line.toUtf8().toStdString());
    return reply.ChecksumValidate() ? Reply::Valid : Reply::Invalid;
}

bool PMVXComms::stopped()
{
    if (!stopRequested())
        return false;
    if (!stopHit)
        setFailed(stoppedError);
    stopHit = true;
    return true;
}

qint64 PMVXComms::dropStaleInput(const std::function<void()>& busy)
{
    if (!serialPort.isOpen())
        return 0;
    QElapsedTimer timer;
    timer.start();
    qint64 dropped = 0;
    int wait = staleInputProbeMs;
    for (;;) {
        const QByteArray bytes = serialPort.readAll();
        if (!bytes.isEmpty()) {
            if (dropped == 0 && busy)
                busy();
            dropped += bytes.size();
            wait = staleInputQuietMs;
        }
        if (stopRequested() || timer.elapsed() >= maxStaleInputMs || !serialPort.waitForReadyRead(wait))
            break;
    }
    if (dropped > 0)
        qInfo().noquote() << QStringLiteral("Dropped %1 bytes the controller sent before any request.").arg(dropped);
    return dropped;
}

void PMVXComms::setFailed(const QString& error)
{
    lastError = error;
    qWarning().noquote() << error;
}

bool PMVXComms::exchange(const std::function<bool(Nmea& reply)>& accept)
{
    for (int attempt = 1;; ++attempt) {
        Nmea reply;
        if (readReply(replyTimeoutMs, reply) == Reply::Valid && accept(reply)) {
            controllerAnswered = true;
            return true;
        }
        if (attempt >= maxAttempts) {
            setFailed(communicationError);
            return false;
        }
    }
}

namespace {

bool addressStartsWith(Nmea& reply, const char* prefix)
{
    return QByteArray::fromStdString(reply.FieldAsString(0)).startsWith(prefix);
}

// Text field, only when the reply has it: a short reply is a failed attempt, never a read beyond the count.
bool fieldIs(Nmea& reply, std::size_t field, const char* text, bool prefix = false)
{
    if (reply.NumFields() < field)
        return false;
    const QByteArray value = QByteArray::fromStdString(reply.FieldAsString(field));
    return prefix ? value.startsWith(text) : value == text;
}

} // namespace

bool PMVXComms::storeSettings(Nmea& reply, bool withGeneration)
{
    if (!addressStartsWith(reply, "$PMVXSETTINGS") || reply.NumFields() < 4)
        return false;
    config.recLedOn = static_cast<quint32>(reply.FieldAsInt(1));
    config.videoLoggingInterval = static_cast<quint32>(reply.FieldAsInt(2));
    config.timeLapseInterval = static_cast<quint32>(reply.FieldAsInt(3));
    config.timeLapseTimeout = static_cast<quint32>(reply.FieldAsInt(4));
    if (withGeneration)
        config.e1FirmwareVersion = reply.NumFields() >= 5 ? static_cast<quint32>(reply.FieldAsInt(5)) : 29;
    qInfo() << "PMVXSETTINGS response";
    return true;
}

bool PMVXComms::getSettings()
{
    if (!portReady() || !sendRequest("$PMVXGETSETTINGS"))
        return false;
    return exchange([this](Nmea& reply) { return storeSettings(reply, true); });
}

bool PMVXComms::getVersion()
{
    if (!portReady() || !sendRequest("$PMVXVER"))
        return false;
    // Every read counts here: the battery reply must come within the first three.
    for (int reads = 1;; ++reads) {
        Nmea reply;
        const Reply state = readReply(replyTimeoutMs, reply);
        if (reads >= maxAttempts) {
            setFailed(communicationError);
            return false;
        }
        if (state != Reply::Valid)
            continue;
        if (addressStartsWith(reply, "$PMVXMSG") && fieldIs(reply, 2, "PMVXVER", true) && reply.NumFields() >= 4) {
            config.firmware = QString::fromUtf8(reply.FieldAsString(4).c_str());
            config.controllerTime = reply.FieldAsInt(1);
            controllerAnswered = true;
            qInfo() << "PMVXVER response";
        } else if (addressStartsWith(reply, "$PMVXBATTERY") && reply.NumFields() >= 1) {
            const double volts = reply.FieldAsDouble(1);
            config.batteryVoltage = volts <= 0.5 ? 0.0 : volts;
            controllerAnswered = true;
            qInfo() << "PMVXBATTERY response";
            return true;
        }
    }
}

bool PMVXComms::readConfig()
{
    lastError.clear();
    bool version = false;
    for (int i = 0; i < 5 && !version && !stopped(); ++i)
        version = getVersion();
    bool settings = false;
    for (int i = 0; i < 5 && !settings && !stopped(); ++i)
        settings = getSettings();
    return version && settings;
}

bool PMVXComms::countData()
{
    lastError.clear();
    for (int request = 0; request < maxAttempts; ++request) {
        config.datasetCount = 0;
        if (stopped() || !portReady())
            return false;
        if (!sendRequest("$PMVXNUMDUMP"))
            continue;
        const bool counted = exchange([this](Nmea& reply) {
            if (!addressStartsWith(reply, "$PMVXNUMDATA") || reply.NumFields() < 1)
                return false;
            config.datasetCount = static_cast<quint32>(reply.FieldAsInt(1));
            return true;
        });
        if (counted)
            return true;
    }
    return false;
}

bool PMVXComms::acceptClock(Nmea& reply)
{
    if (addressStartsWith(reply, "$PMVXCLOCK") && fieldIs(reply, 8, "A", true)) {
        qInfo() << "PMVXCLOCK response";
        return true;
    }
    return false;
}

bool PMVXComms::setConfig(quint32 secondsSinceEpochUtc, quint32 recLedOn, quint32 videoLoggingInterval,
                          quint32 timeLapseInterval, quint32 timeLapseTimeout, quint32 e1FirmwareVersion)
{
    lastError.clear();
    bool settingsSet = sendRequest(
        "$PMVXSETSETTINGS", {recLedOn, videoLoggingInterval, timeLapseInterval, timeLapseTimeout, e1FirmwareVersion});
    if (settingsSet)
        settingsSet = exchange([this](Nmea& reply) { return storeSettings(reply, false); });
    // The clock is set whatever became of the settings.
    if (!sendRequest("$PMVXSETRTC", {secondsSinceEpochUtc}))
        return false;
    const bool timeSet = exchange([this](Nmea& reply) {
        if (acceptClock(reply))
            return true;
        if (addressStartsWith(reply, "$PMVXMSG") && fieldIs(reply, 4, "TIME SET")) {
            qInfo() << "PMVXMSG TIME SET response";
            return true;
        }
        return false;
    });
    return settingsSet && timeSet;
}

bool PMVXComms::setTime(quint32 secondsSinceEpochUtc)
{
    lastError.clear();
    if (!sendRequest("$PMVXSETRTC", {secondsSinceEpochUtc}))
        return false;
    return exchange([this](Nmea& reply) { return acceptClock(reply); });
}

bool PMVXComms::eraseData()
{
    lastError.clear();
    if (!sendRequest("$PMVXFORMAT"))
        return false;
    return exchange([](Nmea& reply) {
        if (reply.FieldAsString(0) != "$PMVXMSG" || !fieldIs(reply, 2, "PMVXFORMAT") || !fieldIs(reply, 4, "COMPLETE"))
            return false;
        qInfo() << "PMVXFORMAT response";
        return true;
    });
}

bool PMVXComms::readData(QStringList& resultStrings)
{
    lastError.clear();
    unusableDataLines = 0;
    if (stopped() || !sendRequest("$PMVXDUMP"))
        return false;
    bool dataStarted = false;
    int failedReads = 0;   // before the first dataset: every read that brought none
    int silentReads = 0;   // since the last dataset: reads that timed out with nothing received
    int unusableLines = 0; // since the last dataset: lines that came but were no dataset
    while (true) {
        Nmea reply;
        QString line;
        const Reply state = readReply(dataTimeoutMs, reply, &line);
        if (state == Reply::Valid && addressStartsWith(reply, "$PMVXMSG") && fieldIs(reply, 4, "DATA END", true)) {
            qInfo() << "All data read";
            controllerAnswered = true;
            return true;
        }
        Record dataset;
        // Only the dataset's number is needed here: decode() spares the local time conversion of each line.
        if (state == Reply::Valid && dataset.decode(line) && dataset.number >= 1) {
            dataStarted = true;
            controllerAnswered = true;
            silentReads = unusableLines = 0;
            emit newMessage(QStringLiteral("Reading dataset %1 of %2").arg(dataset.number).arg(config.datasetCount));
            resultStrings.append(line.trimmed());
            // A stop ends the dump here; the controller keeps its datasets, and what it still sends is dropped
            // by the next task that opens the port.
            if (stopped())
                return false;
            continue;
        }
        // Any line that cannot be read as a dataset is skipped, and told, with what it was.
        if (state != Reply::Empty) {
            ++unusableDataLines;
            qWarning() << "Data: not a dataset, skipped:" << line.trimmed();
        }
        if (!dataStarted) {
            if (++failedReads >= maxAttempts) {
                setFailed(communicationError);
                return false;
            }
        } else if (state == Reply::Empty) {
            if (++silentReads >= maxSilentDataReads) {
                setFailed(stoppedSendingError);
                return false;
            }
        } else if (++unusableLines > maxUnusableDataLines) {
            setFailed(unreadableDataError);
            return false;
        }
    }
}

bool PMVXComms::off()
{
    lastError.clear();
    if (!sendRequest("$PMVXOFF"))
        return false;
    return exchange([](Nmea& reply) { return addressStartsWith(reply, "$PMVXMSG") && fieldIs(reply, 3, "POWER OFF"); });
}

bool PMVXComms::beep()
{
    return sendRequest("$PMVXBEEP");
}

bool PMVXComms::reboot()
{
    lastError.clear();
    if (!sendRequest("$PMVXREBOOT"))
        return false;
    return exchange([](Nmea& reply) {
        if (!addressStartsWith(reply, "$PMVXMSG") || !fieldIs(reply, 3, "BOOT", true))
            return false;
        qInfo() << "PMVXMSG response";
        return true;
    });
}

bool PMVXComms::reset()
{
    lastError.clear();
    if (!sendRequest("$PMVXFACTORYSETTINGS"))
        return false;
    return exchange([this](Nmea& reply) { return storeSettings(reply, false); });
}
