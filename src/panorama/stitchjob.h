#pragma once

#include "outcome.h"
#include "stitchtake.h"

#include <QString>

#include <functional>

// Reports (from, to, value, text) as the copy job does: (0, n, k) while take k + 1 of n is stitched, (0, 1, 1) with
// the final text; each with its outcome (Running while the job goes on, a take's failure Failed).
using StitchProgress = std::function<void(int from, int to, int value, const QString& text, Outcome outcome)>;

struct StitchSummary {
    int takes = 0;
    int stitched = 0;
    bool stopped = false;
};

// The last report of a stitch job, logged as a warning when it failed or was refused.
void finishStitchJob(const StitchProgress& progress, const QString& text, Outcome outcome);
// The summary's outcome: Done when every take was stitched, else Partial.
Outcome stitchSummaryOutcome(int stitched, int takes, bool stopped);

// What a stitch job of what ("photos", "videos") checks first: a folder chosen that exists, and Hugin's tools
// installed. False after the job's last report when it cannot start.
bool readyToStitch(const QString& folder, const QString& what, const StitchProgress& progress);

// The Stitch Photos job: every photo take in folder and below it that has a Hugin project and no panorama yet,
// one after the other, ending with "Stitched x/y photo takes."; each failure is logged and reported with its name.
StitchSummary stitchPhotoTakes(const QString& folder, const StitchProgress& progress, const StopRequested& stop);
