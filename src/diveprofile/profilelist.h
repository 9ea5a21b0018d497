#pragma once

// The periods a download wrote or the user opened, as the window lists them.

#include "diveperiod.h"

#include <QStringList>
#include <QVariantList>
#include <QVector>

struct ProfileList {
    QVector<DivePeriodHandle> periods; // one per file that could be read, in order
    QStringList errors; // one line per file that could not, e.g. "Not a data file of this application: x"
};

// Reads each CSV file; what could not be read is logged and listed.
ProfileList readProfiles(const QStringList& csvPaths);

// One entry per period for the window: { summary, name, path, datasets, period }, where
// period is what ProfileChart takes.
QVariantList profileEntries(const QVector<DivePeriodHandle>& periods);
