/*
 * Gives the stitching functions bodies that do nothing: the reads return empty results, the
 * conversion hands its input back unchanged, and the Autopano calls drop their arguments.
 */
#include "autopano.h"
#include "stitchsettings.h"
#include "templatecatalogue.h"

// Placeholder bodies until the stitching subsystem lands.

QVariantMap readStitchSettings() { return {}; }
void writeStitchSettings(const QVariantMap&) {}
QVariantMap stitchSettingsToRadians(const QVariantMap& settings) { return settings; }
QVariantList listTemplates() { return {}; }
QString findTemplateJpg() { return {}; }
void Autopano::createKava(int, const QString&, const QString&, const QString&, const QVariantMap&) {}
void Autopano::createPano(int, const QString&, const QString&, const QString&, const QVariantMap&) {}
