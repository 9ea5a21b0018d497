#pragma once

// Lining up the cameras' clocks with the controller's: one offset for all takes, found from the data, then each
// take paired with the nearest event of its kind.

#include <QVector>

// A take's time on the cameras' clocks, or an event's on the controller's, in whole seconds; kind 'p' or 'v'.
struct Stamp {
    char kind = 0;
    qint64 seconds = 0;
};

struct ClockOffset {
    bool found = false;
    qint64 seconds = 0; // controller time minus camera time
    int linedUp = 0;    // takes within the tolerance of an event of their kind at this offset
};

// The whole-second offset that lines up the most takes with events of their kind within tolerance seconds; of
// those, the one whose takes lie closest to their events, then the one nearest zero. A regular timelapse lines up
// one take fewer for each interval it is shifted by, so its ends decide.
ClockOffset findClockOffset(const QVector<Stamp>& takes, const QVector<Stamp>& events, double tolerance);

// For each take the index of its event at offset, or -1: the pairs within tolerance, nearest first, each event to
// at most one take.
QVector<int> matchToEvents(const QVector<Stamp>& takes, const QVector<Stamp>& events, qint64 offset, double tolerance);
