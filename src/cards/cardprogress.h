#pragma once

#include <QString>

#include <functional>

// One progress report of a card: range, position and the text the window shows.
// The card number is bound by whoever hands the callback in.
using CardProgress = std::function<void(int from, int to, int value, const QString& text)>;

// A message of a card's job, shown with the card's progress as it stands ("Copied <path> correctly.",
// "Error: ..."). The card number is bound by whoever hands the callback in.
using CardMessage = std::function<void(const QString& text)>;
