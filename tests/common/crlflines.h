#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The lines of a file written with CR LF line ends (the CSV files), without the final empty one.
inline QStringList readCrlfLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
