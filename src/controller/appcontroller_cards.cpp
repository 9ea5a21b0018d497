#include "appcontroller.h"

// Placeholder bodies until the card workflow lands: nothing is copied or prepared.

QVariantList AppController::getDrives() { return {}; }
void AppController::copyFilesWorker(int, QString, QString, QString, QString) {}
int AppController::copyVideoFile(const QString&, int, int, int, const QDir&, const QDir&, const QString&,
                                 const QString&)
{
    return 0;
}
int AppController::copyPhotoFile(const QString&, int, int, int, const QDir&, const QDir&, const QString&,
                                 const QString&)
{
    return 0;
}
void AppController::eraseCards(const QString&, const QString&, const QString&, bool, bool) {}
