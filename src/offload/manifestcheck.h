#pragma once

#include "outcome.h"

#include <QString>

#include <functional>

// What the check of a destination reports, as (from, to, value, text): value below to means still busy; the
// outcome is decided where the check finds it (a file missing or different is Failed, a stop Partial).
using CheckProgress = std::function<void(int from, int to, int value, const QString& text, Outcome outcome)>;

struct ManifestCheckHooks {
    CheckProgress progress;
    std::function<bool()> stopRequested; // checked between files and between the blocks of one
};

struct ManifestCheckResult {
    bool started = false; // the destination and at least one of its manifests were there
    bool stopped = false;
    int listed = 0;  // files the manifests list, each path once
    int equal = 0;   // found with the size and hash listed (XXH128 where listed, else XXH64)
    int missing = 0; // not there
    int differing = 0;
    int unchecked = 0;        // could not be read, or listed without a hash or outside the destination
    int manifestProblems = 0; // a manifest that is missing, unreadable or changed since its chain entry was written
    bool allEqual() const { return started && !stopped && equal == listed && manifestProblems == 0; }
};

// Reads again, from the device, every file that the manifest generations of destinationRoot (its "ascmhl" folder)
// list, the latest listing of a path counting, and compares its size and its strongest listed hash (XXH128, else
// XXH64) with the listed ones. Each file that
// is missing or differs, and each manifest in doubt, is reported as an "Error: ..." of its own; the bar runs on the
// bytes read, and the last report, which sums up, is (0, 1, 1). A destination or manifest folder that is not there
// is reported as (0, 1, 1) too, and nothing starts.
ManifestCheckResult checkManifests(const QString& destinationRoot, const ManifestCheckHooks& hooks);
