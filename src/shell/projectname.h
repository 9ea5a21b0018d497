#pragma once

#include <QString>

// A project name goes into file names on the destination, often an exFAT drive later opened on other systems.
// Allowed: any text without / \ < > : " | ? * and without control characters, not ending in a dot or a blank
// (so never "." or ".."); the empty name is allowed and leaves the names without a project.
inline bool isSafeProjectName(const QString& projectName)
{
    for (const QChar c : projectName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\<>:\"|?*").contains(c))
            return false;
    }
    return !projectName.endsWith(QLatin1Char('.')) && !projectName.endsWith(QLatin1Char(' '));
}
