#include "pmvxcomms.h"

// Placeholder bodies until the serial link lands; every command fails.

PMVXComms::PMVXComms(QObject* parent) : QObject(parent) {}
PMVXComms::~PMVXComms() { close(); }
bool PMVXComms::writeLine(const QString&) { return false; }
QString PMVXComms::readLine(int, int) { return QString(); }
void PMVXComms::setReadTimeouts(int replyTimeout, int dataTimeout)
{
    replyTimeoutMs = replyTimeout;
    dataTimeoutMs = dataTimeout;
}
void PMVXComms::setDefaultReadTimeouts(int, int) {}
QVariantList PMVXComms::getDevices() { return {}; }
void PMVXComms::setPortEnumerator(PortEnumerator) {}
bool PMVXComms::open(const QString&) { return false; }
bool PMVXComms::isOpen() { return serialPort.isOpen(); }
void PMVXComms::close() {}
bool PMVXComms::getSettings() { return false; }
bool PMVXComms::getVersion() { return false; }
bool PMVXComms::readConfig() { return false; }
bool PMVXComms::countData() { return false; }
bool PMVXComms::setConfig(quint32, quint32, quint32, quint32, quint32, quint32) { return false; }
bool PMVXComms::readData(QStringList&) { return false; }
bool PMVXComms::eraseData() { return false; }
bool PMVXComms::off() { return false; }
bool PMVXComms::beep() { return false; }
bool PMVXComms::reboot() { return false; }
bool PMVXComms::reset() { return false; }
bool PMVXComms::setTime(quint32) { return false; }
