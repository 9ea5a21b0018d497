#pragma once

// The profile of a logging period as an SVG picture beside its CSV file, so the
// folder shows the dive without the application.

#include "diveperiod.h"
#include "profilelist.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// "<csv name>.svg" in the CSV file's folder.
QString profilePicturePath(const QString& csvPath);

// The SVG document of a period's profile. Needs a QGuiApplication (fonts).
QByteArray profileSvg(const DivePeriod& period);

enum class PictureResult {
    Written,
    AlreadyExists, // a file of that name is kept as it is
    Failed,
};

// Writes the period's picture beside its CSV file, never replacing a file.
PictureResult writeProfilePicture(const DivePeriod& period);

struct ProfilePictures {
    ProfileList list; // the periods read, and a line for each file that was not read or whose picture failed
    int written = 0;
};

// Reads each CSV file and writes its picture; what went wrong is logged and listed.
ProfilePictures writeProfilePictures(const QStringList& csvPaths);
