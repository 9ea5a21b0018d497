/*
 * Turns the pop-ups' boxes and the checks' answers into wording and into whether the button may be
 * pressed. The texts are worked out from the current fields when they are read, and the changed
 * signal that the setters share makes the bindings read them again.
 */
#include "erasequestions.h"

namespace {

QString counted(int count, const char* one, const char* many)
{
    // Only 1 takes the singular, so 0 gives "0 cards".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

QString EraseCardsQuestion::question() const
{
    return (erase ? QStringLiteral("Erase ") : QStringLiteral("Prepare ")) + counted(cards, "card", "cards") +
           QLatin1Char('?');
}

QString EraseCardsQuestion::warning() const
{
    if (erase)
        return QStringLiteral("This removes every file on these cards.");
    if (prepareOnly())
        return QStringLiteral("This writes the marker files and names the cards; no file is removed.");
    // Reached with erase unticked and sync ticked.
    return QStringLiteral("These cards get the files of a prepared card.");
}

QString EraseCardsQuestion::buttonText() const
{
    return (erase ? QStringLiteral("Erase ") : QStringLiteral("Prepare ")) + counted(cards, "Card", "Cards");
}

// With erase unticked only a running check blocks the button: needsConfirm without unverified
// stops an erase but not a prepare.
bool EraseCardsQuestion::canConfirm() const
{
    // Files without a verified copy are erased only with the third box ticked.
    return !isChecking && !(erase && needsConfirm && !unverified);
}

QString EraseCardsQuestion::reason() const
{
    // Meaningful only while canConfirm() is false: once the check has ended, the unticked box is
    // the one thing left that can block.
    return isChecking ? QStringLiteral("Wait until the cards' copies have been checked.")
                      : QStringLiteral("Tick the box to erase cards with files that have no verified copy.");
}

QString EraseCardsQuestion::cardLine(int number, const QString& path, const QString& label)
{
    const QString name = !label.isEmpty() && label != path ? label + QStringLiteral(" \u2014 ") + path : path;
    // The number is filled in before the name is appended, so a "%1" in a path or label stays as
    // it is.
    return QStringLiteral("Card %1: ").arg(number) + name;
}

void EraseCardsQuestion::resetBoxes()
{
    setEraseChecked(true);
    setSyncChecked(true);
    setUnverifiedChecked(false);
}

QString EraseMemoryQuestion::statusText() const
{
    // An earlier check's text stays hidden while a check runs.
    return isChecking ? QStringLiteral("Counting the datasets in the controller ...") : text;
}

QString EraseMemoryQuestion::buttonText() const
{
    // What the erase does to datasets no download holds: they are lost.
    return datasetsAtRisk() ? QStringLiteral("Erase Without a Download") : QStringLiteral("Erase Memory");
}

QString EraseMemoryQuestion::reason() const
{
    return isChecking ? QStringLiteral("Wait until the datasets are counted.")
                      : QStringLiteral("Tick the box to erase datasets that were not downloaded.");
}
