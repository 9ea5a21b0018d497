/*
 * Keeps the stitch settings in the INI file and derives camera angles from them. Reading first
 * adds default texts for absent keys, then returns the file as a map; the angle functions work on
 * such a map and never touch the file. There are two sets of defaults: texts written to the file,
 * and degrees used when a map lacks an angle. They differ in the yaws of cameras 2 and 3, so a
 * file holding only the written defaults is a case the angle warning catches.
 */
#include "stitchsettings.h"

#include "paths.h"

#include <QSettings>
#include <QStringList>

namespace {

struct DefaultSetting {
    const char* key;
    const char* text;
};

// Checked in this order, so a fresh INI file lists the keys the way the settings dialog shows them.
const DefaultSetting defaultSettings[] = {
    {"Serialnumber", "000000"},    {"OverwriteAngles", "1"},   {"RadiansAngles", "0"},    {"EnableAutoScale", "0"},
    {"EnableHighDpiScaling", "1"}, {"EnableScaleFactor", "1"}, {"Camera1Pitch", "0"},     {"Camera1Roll", "-90"},
    {"Camera1Yaw", "-0"},          {"Camera1OffsetX", "-20"},  {"Camera1OffsetY", "0"},   {"Camera2Pitch", "0"},
    {"Camera2Roll", "-90"},        {"Camera2Yaw", "-0"},       {"Camera2OffsetX", "-20"}, {"Camera2OffsetY", "0"},
    {"Camera3Pitch", "0"},         {"Camera3Roll", "-90"},     {"Camera3Yaw", "-0"},      {"Camera3OffsetX", "-20"},
    {"Camera3OffsetY", "0"},
};

struct DefaultAngle {
    const char* key;
    float degrees;
};

// The rig's nominal geometry, used for an angle the map lacks: cameras 120 degrees apart, lying on their side.
const DefaultAngle defaultAngles[] = {
    {"Camera1Yaw", 0.0f},    {"Camera1Pitch", 0.0f}, {"Camera1Roll", -90.0f},
    {"Camera2Yaw", 120.0f},  {"Camera2Pitch", 0.0f}, {"Camera2Roll", -90.0f},
    {"Camera3Yaw", -120.0f}, {"Camera3Pitch", 0.0f}, {"Camera3Roll", -90.0f},
};

// Single-precision pi/180 (bit pattern 3C8EFA35); the projects expect exactly this product.
const float degreesToRadians = 0.017453292f;

} // namespace

QVariantMap readStitchSettings()
{
    QSettings ini(getIniFilePath(), QSettings::IniFormat);
    const QStringList present = ini.allKeys();
    for (const DefaultSetting& setting : defaultSettings) {
        const QString key = QString::fromLatin1(setting.key);
        // Only the key's presence counts, so an existing key keeps its value even when that is
        // empty.
        if (!present.contains(key))
            ini.setValue(key, QString::fromLatin1(setting.text));
    }
    ini.sync();

    QVariantMap settings;
    const QStringList keys = ini.allKeys();
    for (const QString& key : keys)
        settings.insert(key, ini.value(key));
    return settings;
}

void writeStitchSettings(const QVariantMap& settings)
{
    QSettings ini(getIniFilePath(), QSettings::IniFormat);
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

QVariantMap stitchSettingsToRadians(const QVariantMap& settings)
{
    QVariantMap converted = settings;
    // The default text "0" converts to false, as does a missing key, and the angles stay in
    // degrees.
    if (!settings.value(QStringLiteral("RadiansAngles"), false).toBool())
        return converted;
    for (const DefaultAngle& angle : defaultAngles) {
        const QString key = QString::fromLatin1(angle.key);
        const float degrees = settings.contains(key) ? settings.value(key).toFloat() : angle.degrees;
        const float radians = degrees * degreesToRadians;
        // Absent angles are added too: without Camera2Yaw the result holds 120 * 0.017453292,
        // about 2.0944.
        converted.insert(key, QVariant(radians));
    }
    return converted;
}

double stitchAngleDegrees(const QVariantMap& settings, const QString& key, bool* ok)
{
    if (ok)
        *ok = true;
    if (settings.contains(key))
        return settings.value(key).toDouble(ok);
    for (const DefaultAngle& angle : defaultAngles) {
        if (key == QLatin1String(angle.key))
            return angle.degrees;
    }
    return 0.0;
}

QString cameraAngleWarning(const QVariantMap& settings)
{
    // Compared as text: "1" turns the check on, while "true" or a missing key gives no warning.
    if (settings.value(QStringLiteral("OverwriteAngles")).toString() != QLatin1String("1"))
        return QString();
    bool ok[3] = {};
    double yaw[3] = {};
    for (int camera = 0; camera < 3; ++camera)
        yaw[camera] = stitchAngleDegrees(settings, QStringLiteral("Camera%1Yaw").arg(camera + 1), &ok[camera]);
    // "-0" and "0" are one direction; a yaw that is not a number is reported elsewhere.
    if (!ok[0] || !ok[1] || !ok[2] || yaw[0] != yaw[1] || yaw[1] != yaw[2])
        return QString();
    // Reached with yaws 0, 0, 0; were Camera2Yaw missing, its default of 120 would prevent the
    // warning.
    return QStringLiteral("Camera angles are not set: all three cameras face the same way. Use Change to set them, "
                          "or download the calibration.");
}
