#pragma once

#include "entrylist.h"

#include <QStringList>
#include <QVariantList>

#include <array>

// Where the three cards are read from: the folders added by hand (in front, newest first), then the drives that
// could be a card, and which row each card has. A card follows the name rule ("360" in a drive's path or label, and
// its digit at the end) unless the user chose its row; a selected drive that goes is deselected.
class CardSources : public EntryList {
    Q_OBJECT
    // Per card the path it is read from, empty for none.
    Q_PROPERTY(QStringList cardPaths READ cardPaths NOTIFY selectionChanged)
public:
    using EntryList::EntryList;

    // The row card 1 to 3 has, -1 for none.
    Q_INVOKABLE int cardIndex(int card) const;
    // The row card 1 to 3 shows now (its combo box's choice); while the list itself changes, ignored.
    Q_INVOKABLE void setCardIndex(int card, int index);
    // The user chose the card's row: a drive that appears later does not take its place.
    Q_INVOKABLE void chooseByHand(int card);
    Q_INVOKABLE bool chosenByHand(int card) const;

    // The drives listed again from the start: the folders added by hand and the choices by hand are dropped, and
    // each card has the drive the name rule finds for it, or none.
    Q_INVOKABLE void refresh();
    // The drives after volumes came or went: the folders added by hand stay in front, a card chosen by hand keeps
    // its row while it is there, the others follow the name rule; a card in use by a job (busy, per card) keeps its
    // row. Returns the cards (1 to 3) not in use whose selected drive went.
    Q_INVOKABLE QVariantList followMounts(const QVariantList& busy);
    // A folder chosen for a card goes in front of every card's list and is that card's; the others keep their rows.
    Q_INVOKABLE void addFolder(int card, const QString& path);

    // The cards that have a row: per card its "number", "path" and volume "label" (empty for a folder or a volume
    // without one).
    Q_INVOKABLE QVariantList chosenCards() const;
    QStringList cardPaths() const;

    // A drive by its label and path once ("360_01 (/media/360_01)"); by its path alone when it has no label.
    static QString driveLabel(const QString& path, const QString& label);

signals:
    void selectionChanged();

private:
    QVector<Entry> listedDrives() const;
    // Per card the row the name rule picks, -1 for none.
    std::array<int, 3> ruleIndices() const;
    void select(const std::array<int, 3>& indices);
    static bool isCard(int card) { return card >= 1 && card <= 3; }

    int folderCount = 0;
    std::array<bool, 3> byHand{{false, false, false}};
    std::array<int, 3> selected{{-1, -1, -1}};
    // The list is being replaced: what the combo boxes do meanwhile is not a choice.
    bool changing = false;
};
