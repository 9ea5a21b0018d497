#pragma once

#include <QVariantMap>

// The main window's place and size between runs, kept in the INI file as "WindowX",
// "WindowY", "WindowWidth" and "WindowHeight" (whole pixels).

// "x", "y", "width", "height" as stored; empty when any of them is missing or not a number.
QVariantMap readWindowGeometry();
// Stores the four values of a map with those keys; a map without all four writes nothing.
void writeWindowGeometry(const QVariantMap& geometry);
