#pragma once

#include "outcome.h"

#include <QString>

#include <functional>

// One progress report of a card: range, position, the text the window shows and the outcome it stands for (Running
// while the card goes on). The card number is bound by whoever hands the callback in.
using CardProgress = std::function<void(int from, int to, int value, const QString& text, Outcome outcome)>;

// A message of a card's job, shown with the card's progress as it stands ("Copied <path> correctly.",
// "Error: ...") with that file's outcome (Done for a verified copy, Partial or Failed). The card number is bound by
// whoever hands the callback in.
using CardMessage = std::function<void(const QString& text, Outcome outcome)>;

// One card file's result, never thinned (the command line's --json lists every file): the card file's lossless text,
// its outcome (Done for a verified copy) and the verified copy's XXH64 as 16 hex digits, empty for a file without one.
using CardFileResult = std::function<void(const QString& path, Outcome outcome, const QString& xxh64)>;
