#pragma once

#include <QString>
#include <QVariantMap>

// Makes sure every stitch setting exists in the INI file and returns the file's whole content.
QVariantMap readStitchSettings();
// Writes the map's keys into the INI file; other keys stay untouched.
void writeStitchSettings(const QVariantMap& settings);
// A copy of settings with the nine angles in radians when "RadiansAngles" is true.
QVariantMap stitchSettingsToRadians(const QVariantMap& settings);
// One of the nine angle keys in degrees, as the settings hold it whatever "RadiansAngles" says; the rig's nominal
// geometry when the map lacks the key. ok (when given) is false for a text that is not a number.
double stitchAngleDegrees(const QVariantMap& settings, const QString& key, bool* ok = nullptr);
// The warning for angles that cannot describe the rig: while the template's angles are
// overwritten, three equal yaws point all cameras the same way. Empty when the angles can be right.
QString cameraAngleWarning(const QVariantMap& settings);
