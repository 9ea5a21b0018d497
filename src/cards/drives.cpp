/*
 * Turns the mounted volumes into the drive entries offered as cards, and guesses from path and
 * label which entry belongs to which of three cards. The entries built by driveEntries are what
 * selectCards reads back, so the two must agree on the keys "key" and "value".
 */
#include "drives.h"

#include <QJsonObject>

namespace {

// A volume that holds other mounts (such as /media itself) is a folder of cards, not a card.
bool holdsOtherVolumes(const QString& rootPath, const QList<QStorageInfo>& volumes)
{
    // The closing slash keeps /media/card from matching its neighbour /media/card2, and keeps a
    // volume from matching itself.
    const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    for (const QStorageInfo& other : volumes) {
        if (other.isValid() && other.rootPath().startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

QVariantList driveEntries(const QList<QStorageInfo>& volumes)
{
    QVariantList entries;
    const QStorageInfo root = QStorageInfo::root();
    for (const QStorageInfo& volume : volumes) {
        if (!volume.isValid() || !volume.isReady() || volume == root || volume.isReadOnly())
            continue;
        if (holdsOtherVolumes(volume.rootPath(), volumes))
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), volume.rootPath().remove(QStringLiteral("file://")));
        entry.insert(QStringLiteral("value"), volume.displayName());
        entries.append(QVariant(entry));
    }
    return entries;
}

QVariantList listDrives()
{
    return driveEntries(QStorageInfo::mountedVolumes());
}

int cardByName(const QString& path, const QString& label)
{
    if (!path.contains(QLatin1String("360")) && !label.contains(QLatin1String("360")))
        return 0;
    // Lower numbers are tried first on both texts: a path ending in 3 with a label ending in 1
    // gives card 1.
    for (int card = 1; card <= 3; ++card) {
        const QChar digit(QLatin1Char(char('0' + card)));
        if (path.endsWith(digit) || label.endsWith(digit))
            return card;
    }
    return 0;
}

QVector<int> selectCards(const QVariantList& entries)
{
    QVector<int> cards(entries.size(), 0);
    // Indexed by card number, so place 0 stays unused; -1 means no entry yet. Later entries
    // overwrite earlier ones, and only the winners are written to the result: if entries 0 and 2
    // both name card 1, the result is 0, 0, 1.
    int selected[4] = {-1, -1, -1, -1};
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toJsonObject();
        const int card =
            cardByName(entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("value")).toString());
        if (card > 0)
            selected[card] = i;
    }
    for (int card = 1; card <= 3; ++card) {
        if (selected[card] >= 0)
            cards[selected[card]] = card;
    }
    return cards;
}
