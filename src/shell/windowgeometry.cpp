/*
 * Loads and saves the main window's geometry through one table that pairs map keys with INI keys.
 * Both directions are all or nothing, so a partial geometry is neither returned nor stored.
 */
#include "windowgeometry.h"

#include "paths.h"

#include <QSettings>

namespace {

struct GeometryKey {
    const char* name;
    const char* iniKey;
};

const GeometryKey geometryKeys[] = {
    {"x", "WindowX"}, {"y", "WindowY"}, {"width", "WindowWidth"}, {"height", "WindowHeight"}};

} // namespace

QVariantMap readWindowGeometry()
{
    QSettings ini(getIniFilePath(), QSettings::IniFormat);
    QVariantMap geometry;
    for (const GeometryKey& key : geometryKeys) {
        bool ok = false;
        // An INI file yields text, so the number is parsed here; "12.5" or a missing key clears
        // ok.
        const int value = ini.value(QLatin1String(key.iniKey)).toString().toInt(&ok);
        if (!ok)
            return QVariantMap();
        geometry.insert(QLatin1String(key.name), value);
    }
    return geometry;
}

void writeWindowGeometry(const QVariantMap& geometry)
{
    // All four values are converted before the first is stored, so a bad map leaves the old
    // geometry intact.
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = geometry.value(QLatin1String(geometryKeys[i].name)).toInt(&ok);
        if (!ok)
            return;
    }
    QSettings ini(getIniFilePath(), QSettings::IniFormat);
    for (int i = 0; i < 4; ++i)
        ini.setValue(QLatin1String(geometryKeys[i].iniKey), values[i]);
    ini.sync();
}
