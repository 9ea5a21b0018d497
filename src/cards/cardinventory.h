#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// What a card holds, as the copy job copies it and the erase check counts it: both take the one listing below, so
// that they agree on every file.

enum class CardEntryKind {
    Video,      // a regular file named .mov or .mp4, any case
    Photo,      // a regular file named .jpg, .jpeg or .dng, any case
    Other,      // any other regular file
    NotRegular, // a link, FIFO, socket or device: never followed or opened
    Ignored,    // written by card preparation itself, or below a system folder that preparation removes anyway
};

struct CardEntry {
    QByteArray path;         // absolute, the file system's own bytes (never through QString)
    QByteArray relativePath; // below the card's root, raw bytes, '/' between folders
    CardEntryKind kind = CardEntryKind::Other;
    qint64 size = 0;     // from lstat
    qint64 modified = 0; // lstat's modification time, nanoseconds since the epoch (as the ledger keeps it)
};

// Every entry below cardRoot that is not a folder, links never followed (lstat; a link to a folder is a NotRegular
// entry), in a stable order: each folder's names sorted by their bytes, a folder's entries where its name sorts.
// Hidden files and folders are listed like any other. Ignored are:
// - at the root, any case: "MISC/cfg", "360_0" and one digit, ".disable_osx_metadata", ".metadata_never_index",
//   "AutoRun.inf";
// - everything below a root folder ".Spotlight-V100", ".Trashes", ".fseventsd", ".TemporaryItems",
//   ".DocumentRevisions-V100", "System Volume Information" or "$RECYCLE.BIN" (any case);
// - anywhere, the Finder's ".DS_Store" and its "._<name>" companions (AppleDouble: attributes, never footage).
// A folder that cannot be read lists nothing below it. An empty or unreadable root lists nothing.
QVector<CardEntry> listCardEntries(const QString& cardRoot);

// Card folders, as a job names them, and their listCardEntries: made once at a job's start for everything that looks
// at the cards then.
using CardListings = QHash<QString, QVector<CardEntry>>;

// listCardEntries of each folder, all at once, each on a thread of its own: the cards are devices of their own.
CardListings listCards(const QStringList& cardRoots);

// The listing of cardRoot in listings, or listCardEntries(cardRoot) when it has none.
QVector<CardEntry> cardEntriesOf(const CardListings& listings, const QString& cardRoot);

// The kind a regular file's name gives: Video, Photo or Other, by its extension in any case.
CardEntryKind mediaKindOfName(const QByteArray& name);

// The lossless text of a raw path (relative or absolute), used as the ledger's cardPath and in log lines: the UTF-8
// text when the bytes are valid UTF-8 and hold no backslash; otherwise the same with each backslash written "\\" and
// each byte that is not part of valid UTF-8 written "\xHH" (two upper-case hex digits). Cards' file systems allow no
// backslash in names, so a text that holds one is always an escaped form, and cardPathBytes turns it back.
QString cardPathText(const QByteArray& raw);
QByteArray cardPathBytes(const QString& text);
