#include "cardpreparation.h"

#include "cardlog.h"
#include "paths.h"

#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTextStream>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const syncConfig = "multi.auto_ena=1\nrecord.tl_enable=0\n";
const char* const autoRun =
    "[autorun]\r\nlabel=360_0%1\r\n\r\n[Content]\r\nMusicFiles=0\r\nPictureFiles=0\r\nVideoFiles=0";

// Links resolved where the folder exists, so another name for a protected folder is caught too.
QString resolvedFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Top-level folders of the system; erasing one, or a link to one, would take the system or every volume with it.
bool isSystemFolder(const QString& folder)
{
    static const QStringList system = {"/usr",  "/etc", "/var", "/boot", "/bin",   "/sbin", "/opt", "/srv",
                                       "/proc", "/sys", "/dev", "/run",  "/media", "/mnt",  "/tmp"};
    return system.contains(folder) ||
           (folder.startsWith(QLatin1String("/lib")) && folder.indexOf(QLatin1Char('/'), 1) < 0);
}

// Mount points as the kernel lists them: blanks, tabs, newlines and backslashes come as octal escapes.
QString unescapedMountPoint(const QByteArray& field)
{
    QByteArray path;
    for (int i = 0; i < field.size(); ++i) {
        bool escaped = false;
        const int code = field.at(i) == '\\' ? field.mid(i + 1, 3).toInt(&escaped, 8) : 0;
        if (escaped && i + 3 < field.size()) {
            path += char(code);
            i += 3;
        } else {
            path += field.at(i);
        }
    }
    return QFile::decodeName(path);
}

QStringList mountPoints()
{
    QStringList points;
#ifdef Q_OS_LINUX
    // Every mount of this process's view, also those that volume listings leave out (empty or pseudo volumes).
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (mountInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : mountInfo.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4)
                points << unescapedMountPoint(fields.at(4));
        }
        return points;
    }
#endif
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        points << volume.rootPath();
    return points;
}

// The first volume mounted anywhere below the folder, or nothing.
QString volumeMountedBelow(const QString& folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& point : mountPoints()) {
        if (point.startsWith(prefix) && point.size() > prefix.size())
            return point;
    }
    return QString();
}

// Removes what lies below the open folder on the given device. Entries of another device (a volume mounted below)
// are neither entered nor removed: erasing stays on the chosen folder's own file system. False when anything stayed.
bool eraseBelow(int folder, const QString& folderPath, dev_t device, int cardNumber)
{
    const int listing = ::dup(folder);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    std::vector<QByteArray> names; // listed first: removing while reading may skip entries
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);

    bool complete = true;
    for (const QByteArray& name : names) {
        const QString entryPath = folderPath + QLatin1Char('/') + QFile::decodeName(name);
        const auto leaveOtherVolume = [&] {
            logCardWarning(cardText("Card %1: not erased, on another volume: %2", cardNumber, entryPath));
            complete = false;
        };
        struct stat entry;
        if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = complete && errno == ENOENT;
            continue;
        }
        if (entry.st_dev != device) {
            leaveOtherVolume();
            continue;
        }
        if (!S_ISDIR(entry.st_mode)) {
            complete = ::unlinkat(folder, name.constData(), 0) == 0 && complete;
            continue;
        }
        const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        // Checked again on the open folder: a volume may have been mounted on it meanwhile.
        if (child < 0) {
            complete = false;
            continue;
        }
        if (::fstat(child, &opened) != 0 || opened.st_dev != device || opened.st_ino != entry.st_ino) {
            leaveOtherVolume();
            ::close(child);
            continue;
        }
        const bool emptied = eraseBelow(child, entryPath, device, cardNumber);
        ::close(child);
        complete = emptied && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 && complete;
    }
    return complete;
}

// The sync configuration is read-only on the card, so a second preparation cannot open it for writing: the new
// content goes into a file of its own, made read-only and flushed, which then takes the configuration's name.
bool replaceReadOnlyFile(const QString& filePath, const QByteArray& content, QString* error)
{
    const QByteArray target = QFile::encodeName(filePath);
    const QByteArray fresh = QFile::encodeName(QFileInfo(filePath).dir().filePath(
        QStringLiteral(".") + QFileInfo(filePath).fileName() + QStringLiteral(".marovex-new")));
    ::unlink(fresh.constData()); // what a preparation cut short left
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
    bool ok = written == content.size();
    if (!ok)
        *error = written < 0 ? qt_error_string(errno) : QStringLiteral("the card took only part of it");
    ::fchmod(fd, 0444); // a file system that keeps no modes (exFAT) refuses this, harmlessly
    if (ok && ::fsync(fd) != 0) {
        *error = qt_error_string(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = qt_error_string(errno);
        ok = false;
    }
    if (ok && ::rename(fresh.constData(), target.constData()) != 0) {
        *error = qt_error_string(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(fresh.constData());
    return ok;
}

bool createEmptyFile(const QString& filePath)
{
    QFile file(filePath);
    const bool opened = file.open(QIODevice::ReadWrite);
    file.close();
    return opened;
}

} // namespace

bool isProtectedFolder(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/") || path == QDir::rootPath())
        return true;
    const QString folder = resolvedFolder(path);
    if (folder == resolvedFolder(getAppPath()))
        return true;
    // Both the name as given and where its links lead: /bin may lead to /usr/bin.
    if (isSystemFolder(folder) || isSystemFolder(QDir::cleanPath(QFileInfo(path).absoluteFilePath())))
        return true;
    // The home folder and each folder above it, up to the root.
    for (QString above = resolvedFolder(QDir::homePath());; above = QFileInfo(above).absolutePath()) {
        if (folder == above)
            return true;
        if (QDir(above).isRoot())
            return false;
    }
}

bool eraseCardFolder(int cardNumber, const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int folder = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat status;
    const bool emptied =
        ::fstat(folder, &status) == 0 && eraseBelow(folder, QDir::cleanPath(path), status.st_dev, cardNumber);
    ::close(folder);
    if (emptied)
        ::rmdir(encoded.constData()); // a volume root cannot go and stays, empty
    return emptied;
}

bool prepareCard(int cardNumber, const QString& p, bool eraseCard, bool createSyncConfig, const CardProgress& progress)
{
    const bool protectedFolder = isProtectedFolder(p);
    // Refused as a whole: a folder that holds other volumes is no card, and erasing it would reach them.
    const QString mountedBelow = protectedFolder ? QString() : volumeMountedBelow(resolvedFolder(p));
    if (protectedFolder || !mountedBelow.isEmpty()) {
        if (!mountedBelow.isEmpty())
            logCardWarning(cardText("Card %1: %2 holds another volume, mounted at ", cardNumber, p) + mountedBelow);
        logCardInfo(cardText("Invalid directory for card %1 (%2)", cardNumber, p));
        progress(0, 2, 2, QStringLiteral("Invalid directory"), Outcome::Refused);
        return false;
    }
    const QDir card(p);
    QString status = QStringLiteral("No action");
    // The first step that failed decides the final text: a card with files left on it never reads "Erased".
    QString failure;

    if (eraseCard) {
        progress(0, 2, 1, QStringLiteral("Erasing"), Outcome::Running);
        if (eraseCardFolder(cardNumber, p)) {
            logCardInfo(cardText("Erased card %1 (%2)", cardNumber, p));
        } else {
            logCardWarning(cardText("Card %1: could not erase everything on %2", cardNumber, p));
            failure = QStringLiteral("Error: Could not erase the card.");
        }
        status = QStringLiteral("Erased");
    }

    if (createSyncConfig) {
        progress(0, 2, 2, QStringLiteral("Creating config"), Outcome::Running);
        const QString misc = card.filePath(QStringLiteral("MISC"));
        if (!QFileInfo::exists(misc))
            QDir().mkpath(misc);
        const QString cfg = card.filePath(QStringLiteral("MISC/cfg"));
        QString error;
        const bool written = replaceReadOnlyFile(cfg, QByteArray(syncConfig), &error);
        status = eraseCard ? status + QStringLiteral(" and prepared.") : QStringLiteral("Prepared.");
        if (written) {
            logCardInfo(cardText("Created config file on card %1 (%2)", cardNumber, p));
        } else {
            logCardWarning(cardText("Card %1: could not write %2: ", cardNumber, cfg) + error);
            if (failure.isEmpty())
                failure = QStringLiteral("Error: Could not write the sync configuration file.");
        }
    }

    if (createEmptyFile(card.filePath(QStringLiteral("360_0%1").arg(cardNumber))))
        logCardInfo(cardText("Created index file on card %1 (%2)", cardNumber, p));

    try {
        if (createEmptyFile(card.filePath(QStringLiteral(".disable_osx_metadata"))))
            logCardInfo(cardText("Created disable_osx_metadata file on card %1 (%2)", cardNumber, p));
        if (createEmptyFile(card.filePath(QStringLiteral(".metadata_never_index"))))
            logCardInfo(cardText("Created metadata_never_index file on card %1 (%2)", cardNumber, p));
    } catch (const QException& e) {
        logCardInfo(cardText("Exception working on card %1 (%2): ", cardNumber, p) + QString::fromLocal8Bit(e.what()));
    }

    try {
        QFile file(card.filePath(QStringLiteral("AutoRun.inf")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&file);
            out << QString::fromLatin1(autoRun).arg(cardNumber);
            out.flush();
            file.close();
            logCardInfo(cardText("Created AutoRun file on card %1 (%2)", cardNumber, p));
        }
    } catch (const QException& e) {
        logCardInfo(QString::fromLocal8Bit(e.what()));
    }

    progress(0, 2, 2, failure.isEmpty() ? status : failure, failure.isEmpty() ? Outcome::Done : Outcome::Failed);
    return failure.isEmpty();
}
