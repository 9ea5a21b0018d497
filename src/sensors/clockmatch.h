#pragma once

// Lining up the cameras' clocks with the controller's: an offset found from the data, accepted only when enough
// takes line up and no other offset fits as well, then each take paired with the nearest event of its kind.

#include <QVector>

// A take's time on the cameras' clocks, or an event's on the controller's, in whole seconds; kind 'p' or 'v'.
struct Stamp {
    char kind = 0;
    qint64 seconds = 0;
};

// A logging period on the controller's clock, from its first dataset to its last.
struct Span {
    qint64 start = 0;
    qint64 end = 0;
};

// Fewest takes that must line up before an offset is believed.
constexpr int minimumLinedUp = 3;

struct ClockOffset {
    bool found = false;
    qint64 seconds = 0; // controller time minus camera time
    int linedUp = 0;    // takes within the tolerance of an event of their kind at this offset
    int inside = 0;     // takes inside a span at this offset (within the tolerance)
    // When found is false: the offsets that fit equally well, more than the tolerance apart, if two or more did.
    QVector<qint64> candidates;
    bool ambiguous() const { return !found && candidates.size() > 1; }
};

// The whole-second offset from -maxOffset to maxOffset that lines up the most takes with events of their kind
// within tolerance seconds, at the offset where its takes lie closest to their events. It is found only when at
// least minimumLinedUp takes and at least half of the takes inside the spans line up, and when no other offset,
// more than the tolerance away, lines up as many: then the one that lines up more video starts, else none
// (candidates names them). A regular timelapse lines up one take fewer for each interval it is shifted by, unless
// the controller logged one photo more than the cameras kept.
ClockOffset findClockOffset(const QVector<Stamp>& takes, const QVector<Stamp>& events, const QVector<Span>& spans,
                            qint64 maxOffset, double tolerance);

// The takes lined up and inside the spans at one given offset (found is true).
ClockOffset offsetAt(const QVector<Stamp>& takes, const QVector<Stamp>& events, const QVector<Span>& spans,
                     qint64 offset, double tolerance);

// Whether a take at camera time seconds lies inside one of the spans at offset, within the tolerance.
bool insideSpans(const QVector<Span>& spans, qint64 seconds, qint64 offset, double tolerance);

// For each take the index of its event at offset, or -1: the pairs within tolerance, nearest first, each event to
// at most one take.
QVector<int> matchToEvents(const QVector<Stamp>& takes, const QVector<Stamp>& events, qint64 offset, double tolerance);
