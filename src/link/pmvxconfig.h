#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The controller's settings and state as last reported (or as entered by the user).
struct PMVXConfig {
    QString firmware;
    qint32 controllerTime = 0;
    quint32 recLedOn = 0;
    quint32 videoLoggingInterval = 0; // ms
    quint32 timeLapseInterval = 0;    // ms
    quint32 timeLapseTimeout = 0;     // minutes
    quint32 datasetCount = 0;
    quint32 e1FirmwareVersion = 0;
    double batteryVoltage = 0.0; // volts, 0 = no reading
};

Q_DECLARE_METATYPE(PMVXConfig)
