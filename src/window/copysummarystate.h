#pragma once

#include "copysummary.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// What the Copy Files tab shows under the card bars after a copy job: what each card brought into the destination,
// what it did not and why, and the destination, which "Open Folder" opens. Empty until a job ends, and again once
// the job's inputs change.
class CopySummaryState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    // "Copy finished: 6 files, 3.6 kB." (or "Copy cancelled: ...")
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    // A line per card of the job: "Card 1: 2 videos and 4 photos, 1.2 GB; 1 not copied."
    Q_PROPERTY(QStringList cardLines READ cardLines NOTIFY changed)
    // The files not copied and the warnings, each on a line that starts with its card.
    Q_PROPERTY(QStringList problemLines READ problemLines NOTIFY changed)
public:
    // A card's failed files named one by one; the rest are counted (the log names each).
    static constexpr int namedFailures = 3;

    explicit CopySummaryState(QObject* parent = nullptr);

    bool isShown() const { return shown; }
    QString heading() const { return headingText; }
    QString destination() const { return summary.targetDir; }
    QStringList cardLines() const { return cards; }
    QStringList problemLines() const { return problems; }

    // A job's summary as AppController forwards it; a job in which no card ran shows none.
    void show(const CopyJobSummary& jobSummary);
    // From QML, which holds the summary as the signal's opaque value.
    Q_INVOKABLE void show(const QVariant& jobSummary);
    Q_INVOKABLE void clear();
    // The destination in the desktop's file manager; false when there is none or it could not be opened.
    Q_INVOKABLE bool openFolder() const;

signals:
    void changed();

private:
    CopyJobSummary summary;
    bool shown = false;
    QString headingText;
    QStringList cards;
    QStringList problems;
};
