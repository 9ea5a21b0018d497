/*
 * Walks a card's folder tree into a flat list of entries, and turns raw path bytes into lossless
 * text and back. listCards runs listCardEntries once per distinct root, each on its own thread;
 * that opens the root and hands the descriptor to listFolder, which recurses by open folder rather
 * than by path. Each entry that is not a folder gets its kind there, the Ignored tests coming
 * before the file type and the extension. cardPathText and cardPathBytes must change together,
 * since one undoes the other's escapes.
 */
#include "cardinventory.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool sameName(const QByteArray& name, const char* other)
{
    return name.compare(QByteArray(other), Qt::CaseInsensitive) == 0;
}

bool endsWithAnyCase(const QByteArray& name, const char* suffix)
{
    const QByteArray tail(suffix);
    // The size must be strictly greater, so a file named just ".mov" has no stem and does not
    // count as a video.
    return name.size() > tail.size() && name.right(tail.size()).compare(tail, Qt::CaseInsensitive) == 0;
}

// The root folders whose content the systems that mount a card write for themselves.
bool isSystemFolder(const QByteArray& name)
{
    for (const char* folder : {".Spotlight-V100", ".Trashes", ".fseventsd", ".TemporaryItems",
                               ".DocumentRevisions-V100", "System Volume Information", "$RECYCLE.BIN"}) {
        if (sameName(name, folder))
            return true;
    }
    return false;
}

// What card preparation writes at the root.
bool isPreparationFile(const QByteArray& relative)
{
    // Exactly six bytes: "360_07" matches, "360_012" does not. The whole relative path is
    // compared, so the same name inside a folder is not matched.
    if (relative.size() == 6 && relative.startsWith("360_0") && relative.at(5) >= '0' && relative.at(5) <= '9')
        return true;
    for (const char* file : {"MISC/cfg", ".disable_osx_metadata", ".metadata_never_index", "AutoRun.inf"}) {
        if (sameName(relative, file))
            return true;
    }
    return false;
}

bool isFinderFile(const QByteArray& name)
{
    return name == ".DS_Store" || name.startsWith("._");
}

qint64 nanoseconds(const struct timespec& time)
{
    // Widened before multiplying, so the product is computed in 64 bits even where time_t is
    // narrower.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Lists the open folder `folder` (relative: its path below the root, empty for the root) into entries; `ignored`
// marks everything below as Ignored. Takes the descriptor.
void listFolder(int folder, const QByteArray& root, const QByteArray& relative, bool ignored,
                QVector<CardEntry>& entries)
{
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // readdir gives no order of its own; sorting by bytes makes two listings of an unchanged card
    // come out alike.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const QByteArray below = relative.isEmpty() ? name : relative + '/' + name;
        struct stat status;
        if (::fstatat(::dirfd(dir), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(status.st_mode)) {
            // O_NOFOLLOW again, because the name may have become a link since fstatat; the open
            // then fails and the folder is skipped.
            const int child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Once set, the flag passes down to every level. The system names count only at the
            // root, so "DCIM/.Trashes" is listed like any other folder.
            if (child >= 0)
                listFolder(child, root, below, ignored || (relative.isEmpty() && isSystemFolder(name)), entries);
            continue;
        }
        CardEntry entry;
        entry.path = root + '/' + below;
        entry.relativePath = below;
        entry.size = status.st_size;
        entry.modified = nanoseconds(status.st_mtim);
        // Tested before the file type, so a link named "._A.MOV" is Ignored, not NotRegular.
        if (ignored || isFinderFile(name) || isPreparationFile(below))
            entry.kind = CardEntryKind::Ignored;
        else if (!S_ISREG(status.st_mode))
            entry.kind = CardEntryKind::NotRegular;
        else
            entry.kind = mediaKindOfName(name);
        entries.append(entry);
    }
    ::closedir(dir);
}

// The length of the valid UTF-8 sequence at data[i], 0 when the byte there starts none.
int validSequence(const QByteArray& data, int i)
{
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short at the end
    // of the data is rejected without reading beyond it.
    const auto byte = [&](int k) { return k < data.size() ? uchar(data.at(k)) : 0u; };
    const uint lead = byte(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint low = 0x80, high = 0xBF; // the second byte's range, narrower after some leads
    // C0 and C1 are left out: they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

int hexDigit(QChar c)
{
    // Gives -1 for anything that is not a hex digit; lower-case digits are taken too, though
    // cardPathText writes upper case.
    const int value = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
    return value;
}

} // namespace

CardEntryKind mediaKindOfName(const QByteArray& name)
{
    if (endsWithAnyCase(name, ".mov") || endsWithAnyCase(name, ".mp4"))
        return CardEntryKind::Video;
    if (endsWithAnyCase(name, ".jpg") || endsWithAnyCase(name, ".jpeg") || endsWithAnyCase(name, ".dng"))
        return CardEntryKind::Photo;
    return CardEntryKind::Other;
}

QVector<CardEntry> listCardEntries(const QString& cardRoot)
{
    QVector<CardEntry> entries;
    if (cardRoot.isEmpty())
        return entries;
    QByteArray root = QFile::encodeName(QDir::cleanPath(QDir(cardRoot).absolutePath()));
    // Without O_NOFOLLOW, unlike the folders below: a card root given as a link is opened where it
    // leads.
    const int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return entries;
    if (root.endsWith('/'))
        root.chop(1); // the file system's root: its entries are "/<name>"
    listFolder(folder, root, QByteArray(), false, entries);
    return entries;
}

CardListings listCards(const QStringList& cardRoots)
{
    QStringList roots = cardRoots;
    // Repeated roots would only be read twice, as the result holds one listing per root.
    roots.removeDuplicates();
    // Sized before any thread starts, so the elements never move and each thread writes only its
    // own, without a lock.
    std::vector<QVector<CardEntry>> listed(std::size_t(roots.size()));
    std::vector<std::thread> listers;
    listers.reserve(listed.size());
    for (int i = 0; i < roots.size(); ++i)
        listers.emplace_back([&listed, &roots, i] { listed[std::size_t(i)] = listCardEntries(roots.at(i)); });
    // All threads must have ended before the listings are read, and before the locals they refer
    // to go away.
    for (std::thread& lister : listers)
        lister.join();
    CardListings listings;
    for (int i = 0; i < roots.size(); ++i)
        listings.insert(roots.at(i), listed[std::size_t(i)]);
    return listings;
}

QVector<CardEntry> cardEntriesOf(const CardListings& listings, const QString& cardRoot)
{
    const auto found = listings.constFind(cardRoot);
    return found != listings.constEnd() ? *found : listCardEntries(cardRoot);
}

QString cardPathText(const QByteArray& raw)
{
    // A first pass that stops at the first backslash or invalid byte, so ordinary names are
    // returned without building an escaped copy.
    bool plain = !raw.contains('\\');
    for (int i = 0; plain && i < raw.size();) {
        const int length = validSequence(raw, i);
        plain = length > 0;
        i += length;
    }
    if (plain)
        return QString::fromUtf8(raw);
    QByteArray escaped;
    escaped.reserve(raw.size() * 2);
    for (int i = 0; i < raw.size();) {
        const int length = validSequence(raw, i);
        // Must come before the length test, because a backslash is itself a valid one-byte
        // sequence and would be copied unescaped.
        if (raw.at(i) == '\\') {
            escaped += "\\\\";
            ++i;
        } else if (length > 0) {
            escaped += raw.mid(i, length);
            i += length;
        } else {
            // Takes a single byte and tries again at the next, so a broken sequence costs only its
            // own bytes: 61 FF 62 becomes "a\xFF" followed by "b".
            escaped += "\\x" + QByteArray::number(uchar(raw.at(i)), 16).rightJustified(2, '0').toUpper();
            ++i;
        }
    }
    return QString::fromUtf8(escaped);
}

QByteArray cardPathBytes(const QString& text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text.toUtf8();
    QByteArray raw;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            // One character (a surrogate pair whole) at a time.
            const int length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            // Both halves of a pair are converted together, since half a pair alone has no UTF-8
            // form. The loop's own step covers the last unit, hence length - 1.
            raw += text.mid(i, length).toUtf8();
            i += length - 1;
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\\')) {
            raw += '\\';
            ++i;
        } else if (i + 3 < text.size() && text.at(i + 1) == QLatin1Char('x') && hexDigit(text.at(i + 2)) >= 0 &&
                   hexDigit(text.at(i + 3)) >= 0) {
            // "\xE9" gives 14 * 16 + 9 = 233, the byte E9; i then moves over the x and both
            // digits.
            raw += char(hexDigit(text.at(i + 2)) * 16 + hexDigit(text.at(i + 3)));
            i += 3;
        } else {
            raw += '\\'; // not one of ours: kept as it stands
        }
    }
    return raw;
}
