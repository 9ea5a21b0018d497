/*
 * Keeps a history of ASC MHL manifests below a destination: numbered XML files of hashes, and a
 * chain file that lists them with the C4 ID of each. A write holds the folder's lock while it
 * reads the chain (or builds a missing one again), picks the next number, writes the manifest as a
 * new file and then adds it to the chain. Without that lock two writers could take the same number
 * or drop each other's chain entry. The reading functions take no lock and append to the vectors
 * they are given.
 */
#include "manifest.h"

#include "newfile.h"
#include "xxh64.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The writers and the readers share these two namespaces: with a changed text, readManifest and
// readChain would refuse the files written before.
const QString manifestNamespace = QStringLiteral("urn:ASC:MHL:v2.0");
const QString chainNamespace = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");
const QString folderName = QStringLiteral("ascmhl");
const QString chainName = QStringLiteral("ascmhl_chain.xml");
const QString lockName = QStringLiteral(".ascmhl_chain.lock");
// A digit's value is its index here, so the order matters: '1' is zero, which is why c4Id can pad
// with it.
const char base58Digits[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// "c4" and 88 digits: 512 bits divided by log2(58), about 5.86, make 87.4 digits, rounded up.
constexpr int c4Length = 90;

using ChainEntry = ManifestGeneration;

// The generations the chain lists; false when it exists but cannot be read as a chain.
bool readChain(const QString& path, QVector<ChainEntry>* entries)
{
    QFile file(path);
    // A missing chain reads as an empty one; writeManifestGeneration asks for the file itself to
    // tell the two apart.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("ascmhldirectory") ||
        xml.namespaceUri() != chainNamespace)
        return false;
    // readNextStartElement returns false at the end of the current element, so both loops depend
    // on each child being consumed whole, by readElementText or skipCurrentElement.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("hashlist")) {
            xml.skipCurrentElement();
            continue;
        }
        ChainEntry entry;
        // A missing or non-numeric number becomes 0, which cannot raise the result of
        // lastGeneration.
        entry.sequence = xml.attributes().value(QLatin1String("sequencenr")).toInt();
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("path"))
                entry.name = xml.readElementText();
            else if (xml.name() == QLatin1String("c4"))
                entry.c4 = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
        entries->append(entry);
    }
    // Broken or cut-off XML ends the loops just as a proper end does; only this check tells them
    // apart. The entries read up to the error stay in the vector.
    return !xml.hasError();
}

QByteArray chainXml(const QVector<ChainEntry>& entries)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Declared before the root is started, the namespace applies to the root, and the elements in
    // it are written without a prefix.
    xml.writeDefaultNamespace(chainNamespace);
    xml.writeStartElement(chainNamespace, QStringLiteral("ascmhldirectory"));
    for (const ChainEntry& entry : entries) {
        xml.writeStartElement(chainNamespace, QStringLiteral("hashlist"));
        xml.writeAttribute(QStringLiteral("sequencenr"), QString::number(entry.sequence));
        xml.writeTextElement(chainNamespace, QStringLiteral("path"), entry.name);
        xml.writeTextElement(chainNamespace, QStringLiteral("c4"), entry.c4);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The numbered manifests in folder by their numbers; of two with one number the first by name.
std::map<int, QString> numberedManifests(const QDir& folder)
{
    std::map<int, QString> manifests;
    // Exactly four digits, as writeManifestGeneration writes them: "0012_" followed by any text
    // and ".mhl" gives 12. Other .mhl files in the folder are passed over.
    static const QRegularExpression numbered(QStringLiteral("^(\\d{4})_.*\\.mhl$"));
    for (const QString& name : folder.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = numbered.match(name);
        // emplace leaves a number that is already there alone, so the sorting by name decides
        // which of two manifests is kept.
        if (match.hasMatch())
            manifests.emplace(match.captured(1).toInt(), name);
    }
    return manifests;
}

// The highest generation number among the manifests in folder and the chain's entries.
int lastGeneration(const QDir& folder, const QVector<ChainEntry>& chain)
{
    // Both sources count: a manifest may have been written without reaching the chain, and the
    // chain may list one that is gone from the folder. Neither number may be given out again.
    const std::map<int, QString> manifests = numberedManifests(folder);
    int last = manifests.empty() ? 0 : manifests.rbegin()->first;
    for (const ChainEntry& entry : chain)
        last = std::max(last, entry.sequence);
    return last;
}

// The chain of the manifests in folder, each with the C4 ID of its bytes as they are now; false when one of them
// cannot be read.
bool rebuildChain(const QDir& folder, QVector<ChainEntry>* chain)
{
    // The map runs in ascending order of the numbers, and so does the chain built from it.
    for (const auto& manifest : numberedManifests(folder)) {
        QFile file(folder.filePath(manifest.second));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        chain->append({manifest.first, manifest.second, c4Id(file.readAll())});
    }
    return true;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace {

// The local time at msecs since the epoch in ISO 8601 with its offset, through the C library and the time zone as
// the last tzset() read it: no file system call per time, as QDateTime's local conversions make.
QString localIsoTime(qint64 msecs)
{
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
    // gives -(1000 / 1000) = -1, and -1001 ms gives -(2000 / 1000) = -2.
    const time_t seconds = time_t(msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000));
    struct tm local {};
    if (!::localtime_r(&seconds, &local))
        return QString();
    // Seconds east of UTC. The sign is written apart from the digits, which come from the absolute
    // value: -12600 gives 210 minutes and so "-03:30".
    const long offset = local.tm_gmtoff;
    const long minutes = std::labs(offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return QString::fromLatin1(text);
}

} // namespace

// Reads the time zone anew, which localtime_r need not do by itself. manifestXml relies on this
// call coming before its uses of localIsoTime.
QString isoDateTime(const QDateTime& time)
{
    ::tzset();
    return localIsoTime(time.toMSecsSinceEpoch());
}

QString c4Id(const QByteArray& bytes)
{
    // The digest as one big number, divided by 58 again and again; the remainders are the digits.
    QByteArray number = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512);
    QString digits;
    // Each round divides the whole number by 58 and yields its lowest digit, hence the prepend; it
    // ends once the quotient is zero.
    while (std::any_of(number.cbegin(), number.cend(), [](char c) { return c != 0; })) {
        int remainder = 0;
        // Long division from the most significant byte. 256, as the bytes 1 and 0, leaves 0 with
        // remainder 1, then 256 / 58 = 4 with remainder 24, the digit 'R'; the next round gives 4,
        // the digit '5': "5R". The remainder is at most 57, so value is at most 14847 and the
        // quotient at most 255, which fits the byte.
        for (char& byte : number) {
            // Without the cast a byte from 0x80 up would count as negative where char is signed.
            const int value = remainder * 256 + quint8(byte);
            byte = char(value / 58);
            remainder = value % 58;
        }
        digits.prepend(QLatin1Char(base58Digits[remainder]));
    }
    // Leading zero digits bring every ID to the same length without changing its value.
    return QStringLiteral("c4") + digits.rightJustified(c4Length - 2, QLatin1Char('1'));
}

QByteArray manifestXml(const QVector<ManifestEntry>& entries, const QDateTime& created, const QString& hostName,
                       const QString& toolVersion)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(manifestNamespace);
    xml.writeStartElement(manifestNamespace, QStringLiteral("hashlist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));

    xml.writeStartElement(manifestNamespace, QStringLiteral("creatorinfo"));
    // The time zone read once for every time the manifest gives.
    xml.writeTextElement(manifestNamespace, QStringLiteral("creationdate"), isoDateTime(created));
    xml.writeTextElement(manifestNamespace, QStringLiteral("hostname"), hostName);
    xml.writeStartElement(manifestNamespace, QStringLiteral("tool"));
    xml.writeAttribute(QStringLiteral("version"), toolVersion);
    xml.writeCharacters(QStringLiteral("Marovex 360"));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(manifestNamespace, QStringLiteral("processinfo"));
    xml.writeTextElement(manifestNamespace, QStringLiteral("process"), QStringLiteral("transfer"));
    xml.writeEndElement();

    xml.writeStartElement(manifestNamespace, QStringLiteral("hashes"));
    for (const ManifestEntry& entry : entries) {
        xml.writeStartElement(manifestNamespace, QStringLiteral("hash"));
        // The path goes before the hashes: readManifest names an entry in its error messages by
        // the path it has read so far.
        xml.writeStartElement(manifestNamespace, QStringLiteral("path"));
        xml.writeAttribute(QStringLiteral("size"), QString::number(entry.size));
        xml.writeAttribute(QStringLiteral("lastmodificationdate"),
                           localIsoTime(entry.lastModified.toMSecsSinceEpoch()));
        xml.writeCharacters(entry.path);
        xml.writeEndElement();
        xml.writeStartElement(manifestNamespace, QStringLiteral("xxh64"));
        xml.writeAttribute(QStringLiteral("action"), QStringLiteral("original"));
        xml.writeAttribute(QStringLiteral("hashdate"), localIsoTime(entry.hashDate.toMSecsSinceEpoch()));
        xml.writeCharacters(hashText(entry.xxh64));
        xml.writeEndElement();
        // The hash type that other MHL tools write and check by default.
        if (entry.hasXxh128) {
            xml.writeStartElement(manifestNamespace, QStringLiteral("xxh128"));
            xml.writeAttribute(QStringLiteral("action"), QStringLiteral("original"));
            xml.writeAttribute(QStringLiteral("hashdate"), localIsoTime(entry.hashDate.toMSecsSinceEpoch()));
            xml.writeCharacters(hashText(entry.xxh128));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// Waits without a time limit for another holder. Failure is kept in the error text, and the
// descriptor is set only once the lock is won on the file that has the name.
ManifestChainLock::ManifestChainLock(const QString& destinationRoot)
{
    const QDir folder(manifestFolder(destinationRoot));
    if (!QDir().mkpath(folder.path())) {
        error = QStringLiteral("cannot create ") + folder.path();
        return;
    }
    lockPath = folder.filePath(lockName);
    const QByteArray name = QFile::encodeName(lockPath);
    // A holder removes the file before it lets go: a lock won on a file that no longer has the name is tried
    // again on the file that has it now.
    for (;;) {
        // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs started meanwhile;
        // O_NOFOLLOW makes the open fail when the name is a symbolic link.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = QStringLiteral("cannot open %1: %2").arg(lockPath, systemError(errno));
            return;
        }
        int locked = 0;
        // A signal can interrupt the wait; that is no failure, so the wait starts again.
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // The message is made before the close, which may change errno.
            error = QStringLiteral("cannot lock %1: %2").arg(lockPath, systemError(errno));
            ::close(fd);
            return;
        }
        struct stat held, named;
        // Say A holds the lock and B waits on the same file. A removes the file and closes it, B
        // gets the lock on a file without a name, and C creates a new file and locks that: both
        // would go on. Comparing device and inode sends B round again, as does a name that is
        // gone.
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            descriptor = fd;
            return;
        }
        ::close(fd);
    }
}

// The order matters: if the lock went first, another writer could win it and pass the inode check,
// and the unlink would then take the name from under it. Closing the descriptor releases the lock.
ManifestChainLock::~ManifestChainLock()
{
    if (descriptor < 0)
        return;
    ::unlink(QFile::encodeName(lockPath).constData());
    ::close(descriptor);
}

// Holds the lock for this one generation. A caller that already holds it for the destination must
// use the other overload: flock treats a second open of the file as another holder, so this one
// would wait for its own caller forever.
ManifestResult writeManifestGeneration(const QString& destinationRoot, const QVector<ManifestEntry>& entries,
                                       const QDateTime& created, const QString& toolVersion)
{
    const ManifestChainLock lock(destinationRoot);
    return writeManifestGeneration(lock, destinationRoot, entries, created, toolVersion);
}

// The lock has to be the one for destinationRoot; only whether it is held is checked here. The
// result can carry both a path and an error: the manifest was then written, but the chain was not
// brought up to date.
ManifestResult writeManifestGeneration(const ManifestChainLock& lock, const QString& destinationRoot,
                                       const QVector<ManifestEntry>& entries, const QDateTime& created,
                                       const QString& toolVersion)
{
    ManifestResult result;
    if (!lock.held()) {
        result.error = lock.errorText();
        return result;
    }
    const QDir root(destinationRoot);
    const QDir folder(root.filePath(folderName));
    const QString chainPath = folder.filePath(chainName);
    QVector<ChainEntry> chain;
    bool chainReadable = readChain(chainPath, &chain);
    // Looked up before anything is written, since it decides below whether the chain is created or
    // replaced. A chain that exists but cannot be read leaves both first and chainReadable false.
    const bool first = !QFileInfo::exists(chainPath);
    // A history whose chain went is taken up again rather than started anew.
    if (first && !numberedManifests(folder).empty()) {
        chainReadable = rebuildChain(folder, &chain);
        if (chainReadable)
            qInfo().noquote() << QStringLiteral("The manifest chain %1 was missing: built it again from %2 manifests.")
                                     .arg(chainPath)
                                     .arg(chain.size());
    }

    // The content does not depend on the generation number, so it stays the same when a taken name
    // makes the loop go on.
    const QByteArray content = manifestXml(entries, created, QSysInfo::machineHostName(), toolVersion);
    // One arg call with both texts replaces them in a single pass, so a "%2" in the folder's name
    // is kept as it is. The time is in UTC, unlike the local times with offset inside the
    // manifest.
    const QString stem = QStringLiteral("_%1_%2Z.mhl")
                             .arg(QFileInfo(root.absolutePath()).fileName(),
                                  created.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    // The first free number; under the lock only a writer that takes no lock can have got there first.
    for (int generation = lastGeneration(folder, chain) + 1; generation <= 9999; ++generation) {
        // Generation 7 becomes "0007" plus the stem. The loop's limit of 9999 is the last number
        // that numberedManifests' four digits can match.
        const QString name = QStringLiteral("%1").arg(generation, 4, 10, QLatin1Char('0')) + stem;
        const NewFileResult written = writeNewFile(folder.filePath(name), content);
        if (written == NewFileResult::AlreadyExists)
            continue;
        if (written == NewFileResult::Failed) {
            result.error = QStringLiteral("cannot write ") + folder.filePath(name);
            return result;
        }
        result.manifestPath = folder.filePath(name);
        // Replacing an unreadable chain would lose the generations it lists. The manifest stays,
        // and its number is not used again because lastGeneration looks at the folder too.
        if (!chainReadable) {
            result.error = chainPath + QStringLiteral(" cannot be read; it is left as it is");
            return result;
        }
        // The ID is taken from the same bytes that were handed to writeNewFile, not from the file
        // read back.
        chain.append({generation, name, c4Id(content)});
        const QByteArray chainContent = chainXml(chain);
        // A chain that was missing is made as a new file: should one have appeared since, it is
        // not overwritten and the write is reported as failed.
        const bool chained = first ? writeNewFile(chainPath, chainContent) == NewFileResult::Written
                                   : replaceFile(chainPath, chainContent);
        if (!chained)
            result.error = QStringLiteral("cannot write ") + chainPath;
        return result;
    }
    // Reached at once when the last generation is 9999 or higher, as the loop then has no round.
    result.error = QStringLiteral("no free generation number in ") + folder.path();
    return result;
}

QString manifestFolder(const QString& destinationRoot)
{
    return QDir(destinationRoot).filePath(folderName);
}

// True with nothing appended when the destination has no chain yet; false can still leave the
// entries read before the error.
bool readManifestChain(const QString& destinationRoot, QVector<ManifestGeneration>* generations)
{
    return readChain(QDir(manifestFolder(destinationRoot)).filePath(chainName), generations);
}

// Walks the tokens with a depth counter instead of nested loops, so unknown elements at any level
// pass by. On false, error holds the reason and files may already have entries from before the
// failure.
bool readManifest(const QByteArray& content, QVector<ListedFile>* files, QString* error)
{
    QXmlStreamReader xml(content);
    const auto fail = [&](const QString& reason) {
        *error = reason;
        return false;
    };
    // Stops at the root element. Refusing a document type declaration here means that no entities
    // defined in one are expanded. Empty or malformed content ends the loop without a root and
    // fails the name check below.
    while (!xml.atEnd() && !xml.isStartElement()) {
        if (xml.readNext() == QXmlStreamReader::DTD)
            return fail(QStringLiteral("it has a document type declaration"));
    }
    if (xml.name() != QLatin1String("hashlist") || xml.namespaceUri() != manifestNamespace)
        return fail(QStringLiteral("it is no ASC MHL manifest"));
    // hashlist > hashes > hash > path, xxh64, xxh128 (and other hashes, which are passed over)
    int depth = 1;
    ListedFile file;
    bool inHash = false;
    // The root is already open at depth 1, so hashes is at 2, hash at 3 and its children at 4.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The depth is lowered only after this check, so it is still 3 at the end of a hash
            // element.
            if (inHash && depth == 3) {
                inHash = false;
                if (file.path.isEmpty())
                    return fail(QStringLiteral("an entry has no path"));
                files->append(file);
            }
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 3 && xml.name() == QLatin1String("hash")) {
            inHash = true;
            // A fresh entry, so that no hash or size of the previous file carries over.
            file = ListedFile();
        } else if (inHash && depth == 4 && xml.name() == QLatin1String("path")) {
            bool ok = false;
            const qint64 size = xml.attributes().value(QLatin1String("size")).toLongLong(&ok);
            // -1 marks a size that is missing, negative or no number; the entry is still listed.
            file.size = ok && size >= 0 ? size : -1;
            file.path = xml.readElementText();
            // readElementText has consumed the end tag, which the loop will therefore not see: the
            // depth is lowered here, as for the two hashes below.
            --depth;
        } else if (inHash && depth == 4 && xml.name() == QLatin1String("xxh64")) {
            bool ok = false;
            // Surrounding white space is allowed; more than 64 bits of value make ok false, as
            // other text does.
            file.xxh64 = xml.readElementText().trimmed().toULongLong(&ok, 16);
            if (!ok)
                return fail(QStringLiteral("the XXH64 of %1 is no hexadecimal number").arg(file.path));
            file.hasXxh64 = true;
            --depth;
        } else if (inHash && depth == 4 && xml.name() == QLatin1String("xxh128")) {
            if (!parseXxh128(xml.readElementText(), &file.xxh128))
                return fail(QStringLiteral("the XXH128 of %1 is no 128-bit hexadecimal number").arg(file.path));
            file.hasXxh128 = true;
            --depth;
        }
    }
    // A manifest that breaks off also ends the loop, with an error set; without this check its
    // first entries would pass for the whole list.
    if (xml.hasError())
        return fail(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    return true;
}
