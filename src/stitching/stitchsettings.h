#pragma once

#include <QVariantMap>

// Makes sure every stitch setting exists in the INI file and returns the file's whole content.
QVariantMap readStitchSettings();
// Writes the map's keys into the INI file; other keys stay untouched.
void writeStitchSettings(const QVariantMap& settings);
// A copy of settings with the nine angles in radians when "RadiansAngles" is true.
QVariantMap stitchSettingsToRadians(const QVariantMap& settings);
