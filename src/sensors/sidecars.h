#pragma once

// The files a match leaves beside a take's copies. The copies themselves are never touched.

#include "sensorlog.h"

#include <QByteArray>
#include <QString>

#include <functional>

enum class SidecarResult {
    Written, // created, or with force rewritten
    Kept,    // there already, left as it is
    NotOurs, // there already, not written by this application: left as it is even with force
    Failed,  // reason says why
};

// The name this application signs its sensor files with.
QString sidecarWriter();

// What a forced write makes of a file of ours: its new content, empty when it cannot be read.
using SidecarUpdate = std::function<QByteArray(const QByteArray& existing)>;

// Creates path with content, never replacing a file; with force a file that isOurs recognises is rewritten: as
// update makes it from what it holds, or replaced whole by content without an update.
SidecarResult writeSidecar(const QString& path, const QByteArray& content, bool force,
                           const std::function<bool(const QByteArray& existing)>& isOurs, QString* reason,
                           const SidecarUpdate& update = {});

// The XMP sidecar of one camera copy: water depth and temperature as the EXIF environment values, the heading as
// the image direction against magnetic north; a value not logged is left out.
QByteArray xmpSidecarText(const SensorValues& values);
// An XMP sidecar of ours that a photo editor may have extended (a rating, an edit history): the properties the match
// writes set to values, a value not logged removed, everything else as it was. Empty when it is no XMP.
QByteArray updatedXmpSidecar(const QByteArray& existing, const SensorValues& values);
bool isOurXmpSidecar(const QByteArray& text);
bool isOurSensorJson(const QByteArray& text);
bool isOurSensorCsv(const QByteArray& text);

// A value as a rational with the given number of decimals: "125/10" style text for XMP.
QString rationalText(double value, int decimals);
