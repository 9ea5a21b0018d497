#pragma once

#include <QString>
#include <QtGlobal>

// A size as people read it on cards and drives: decimal units with one decimal ("38.2 GB", "512 bytes").
// A value that would round to 1000.0 of a unit is given in the next one ("1.0 GB", not "1000.0 MB").
inline QString byteSizeText(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (unit < 5 && qRound64(value * 10.0) >= 10000) {
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
