#include "appcontroller.h"

// Placeholder body until the firmware update lands.

void AppController::updateFirmwareWorker(QString, QString) {}
