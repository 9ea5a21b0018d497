#include "appcontroller.h"

#include "pmvxcomms.h"

#include <QDebug>

// Placeholder bodies until the controller tasks land: they only log.

QVariantList AppController::getDevices() { return PMVXComms::getDevices(); }
void AppController::copyDataWorker(QString&, QString, QString) {}
void AppController::readSettingsWorker(QString) {}
void AppController::resetCameraSettingsWorker(QString) {}
void AppController::eraseMemoryWorker(QString) {}
void AppController::saveCameraSettingsWorker(QString, QString, PMVXConfig) {}
void AppController::turnOffWorker(QString jobPort)
{
    qInfo() << "Turn-off requested on port" << jobPort;
}
