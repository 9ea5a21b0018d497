/*
 * Reads a batch of profile files and packs the periods for the window. Each path leaves either a
 * period or an error line, so one bad file does not stop the others. The entries share the periods
 * through their handles, which must not be null.
 */
#include "profilelist.h"

#include <QDebug>
#include <QFileInfo>
#include <QVariantMap>

ProfileList readProfiles(const QStringList& csvPaths)
{
    ProfileList list;
    for (const QString& path : csvPaths) {
        DiveCsvResult read = readDiveCsv(path);
        if (!read.error.isEmpty()) {
            qWarning().noquote() << "Profile:" << read.error;
            list.errors << read.error;
            continue;
        }
        // Moved rather than copied, as a period may hold thousands of samples.
        list.periods << DivePeriodHandle::create(std::move(read.period));
    }
    return list;
}

QVariantList profileEntries(const QVector<DivePeriodHandle>& periods)
{
    QVariantList entries;
    for (const DivePeriodHandle& period : periods) {
        entries << QVariantMap{{QStringLiteral("summary"), period->summary()},
                               {QStringLiteral("name"), QFileInfo(period->csvPath).fileName()},
                               {QStringLiteral("path"), period->csvPath},
                               {QStringLiteral("datasets"), period->samples.size()},
                               {QStringLiteral("period"), QVariant::fromValue(period)}};
    }
    return entries;
}
