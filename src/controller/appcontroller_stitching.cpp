/*
 * Hands the controller's template and stitch settings requests straight to the free functions that
 * list, read and write them.
 */
#include "appcontroller.h"

#include "stitchsettings.h"
#include "templatecatalogue.h"

QVariantList AppController::getTemplates()
{
    return listTemplates();
}
QVariantMap AppController::getSettings()
{
    return readStitchSettings();
}
void AppController::updateSettings(const QVariantMap& settings)
{
    writeStitchSettings(settings);
}
QString AppController::getTemplateJpg()
{
    return findTemplateJpg();
}
