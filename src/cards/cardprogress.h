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
