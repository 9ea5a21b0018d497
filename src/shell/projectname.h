#pragma once

#include <QString>

// A project name goes into file names: it may not lead them into another folder
// (no folder separators, no NUL, not "." or "..").
inline bool isSafeProjectName(const QString& projectName)
{
    return !projectName.contains(QLatin1Char('/')) && !projectName.contains(QLatin1Char('\\')) &&
           !projectName.contains(QChar(0)) && projectName != QLatin1String(".") && projectName != QLatin1String("..");
}
