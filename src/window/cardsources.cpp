/*
 * Keeps one list of source rows and, for each of three cards, the number of the row it reads from.
 * A row number means something only for the present list, so refresh, followMounts and addFolder
 * share one order: raise changing, alter the rows, work out new numbers against them, then call
 * select, which lowers the flag, stores them and signals. A change of the list that skips select
 * would leave setCardIndex ignoring every choice.
 */
#include "cardsources.h"

#include "drives.h"

#include <QJsonObject>

int CardSources::cardIndex(int card) const
{
    return isCard(card) ? selected.at(size_t(card - 1)) : -1;
}

void CardSources::setCardIndex(int card, int index)
{
    if (changing || !isCard(card))
        return;
    // A row outside the list counts as none, so selected holds -1 or a row that existed when it
    // was set.
    if (index < -1 || index >= count())
        index = -1;
    if (selected.at(size_t(card - 1)) == index)
        return;
    selected.at(size_t(card - 1)) = index;
    emit selectionChanged();
}

void CardSources::chooseByHand(int card)
{
    if (isCard(card))
        byHand.at(size_t(card - 1)) = true;
}

bool CardSources::chosenByHand(int card) const
{
    return isCard(card) && byHand.at(size_t(card - 1));
}

QVector<EntryList::Entry> CardSources::listedDrives() const
{
    QVector<Entry> drives;
    for (const QVariant& drive : ask("getDrives")) {
        const QString path = field(drive, "key");
        const QString label = field(drive, "value");
        // The raw label stays in detail because the name rule and chosenCards need it without the
        // path.
        drives.append({path, driveLabel(path, label), label});
    }
    return drives;
}

std::array<int, 3> CardSources::ruleIndices() const
{
    QVariantList names;
    for (const Entry& entry : entries())
        names.append(QJsonObject{{QStringLiteral("key"), entry.key}, {QStringLiteral("value"), entry.detail}});
    // The answer is read as one card number per row; numbers outside 1 to 3 are skipped, and the
    // later row wins a card named twice. Answers 0, 2, 2 give {-1, 2, -1}.
    const QVector<int> cards = selectCards(names);
    std::array<int, 3> best{{-1, -1, -1}};
    for (int i = 0; i < cards.size(); ++i) {
        if (isCard(cards.at(i)))
            best.at(size_t(cards.at(i) - 1)) = i;
    }
    return best;
}

void CardSources::select(const std::array<int, 3>& indices)
{
    // Told even when the rows are the same numbers: the combo boxes may have moved while the list changed.
    changing = false;
    selected = indices;
    emit selectionChanged();
}

void CardSources::refresh()
{
    changing = true;
    folderCount = 0;
    byHand.fill(false);
    setEntries(listedDrives());
    select(ruleIndices());
}

QVariantList CardSources::followMounts(const QVariantList& busy)
{
    // Taken before the rows are replaced: afterwards the old row numbers would point at other
    // drives.
    const QStringList previous = cardPaths();
    changing = true;
    QVector<Entry> rows = entries().mid(0, folderCount);
    rows += listedDrives();
    setEntries(rows);
    const std::array<int, 3> best = ruleIndices();
    std::array<int, 3> indices{};
    QVariantList removed;
    for (int card = 1; card <= 3; ++card) {
        const size_t i = size_t(card - 1);
        const bool inUse = busy.value(card - 1).toBool();
        const int kept = previous.at(card - 1).isEmpty() ? -1 : indexOfKey(previous.at(card - 1));
        const bool gone = !previous.at(card - 1).isEmpty() && kept < 0;
        // The choice by hand ends with its drive, so the rule may give the card another one in
        // this same pass.
        if (gone)
            byHand.at(i) = false;
        // A card the rule finds nothing for also keeps its row. If its drive went and the rule
        // finds row 1, an idle card moves to row 1 and is still returned as removed; one in use
        // gets -1.
        indices.at(i) = inUse || byHand.at(i) || best.at(i) < 0 ? kept : best.at(i);
        if (gone && !inUse)
            removed.append(card);
    }
    select(indices);
    return removed;
}

void CardSources::addFolder(int card, const QString& path)
{
    if (!isCard(card))
        return;
    changing = true;
    insertEntry(0, {path, path, path});
    ++folderCount;
    byHand.at(size_t(card - 1)) = true;
    // Every other card's row moved down by one; a card without one gets the folder too.
    std::array<int, 3> indices{};
    // With rows {2, -1, 0}, a folder for card 1 gives {0, 0, 1}: the -1 of card 2 becomes 0, the
    // new folder, without counting as chosen by hand.
    for (int other = 1; other <= 3; ++other)
        indices.at(size_t(other - 1)) = other == card ? 0 : selected.at(size_t(other - 1)) + 1;
    select(indices);
}

QVariantList CardSources::chosenCards() const
{
    QVariantList cards;
    for (int card = 1; card <= 3; ++card) {
        const int index = cardIndex(card);
        if (index < 0 || index >= count())
            continue;
        const Entry& entry = entries().at(index);
        cards.append(QVariantMap{{QStringLiteral("number"), card},
                                 {QStringLiteral("path"), entry.key},
                                 {QStringLiteral("label"), entry.detail == entry.key ? QString() : entry.detail}});
    }
    return cards;
}

QStringList CardSources::cardPaths() const
{
    QStringList paths;
    for (int card = 1; card <= 3; ++card)
        paths.append(keyAt(cardIndex(card)));
    return paths;
}

QString CardSources::driveLabel(const QString& path, const QString& label)
{
    return label.isEmpty() || label == path ? path : label + QStringLiteral(" (") + path + QLatin1Char(')');
}
