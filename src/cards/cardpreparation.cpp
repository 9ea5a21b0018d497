#include "cardpreparation.h"

#include "cardlog.h"
#include "paths.h"

#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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
    // The home folder and each folder above it, up to the root.
    for (QString above = resolvedFolder(QDir::homePath());; above = QFileInfo(above).absolutePath()) {
        if (folder == above)
            return true;
        if (QDir(above).isRoot())
            return false;
    }
}

void prepareCard(int cardNumber, const QString& p, bool eraseCard, bool createSyncConfig, const CardProgress& progress)
{
    if (isProtectedFolder(p)) {
        logCardInfo(cardText("Invalid directory for card %1 (%2)", cardNumber, p));
        progress(0, 2, 2, QStringLiteral("Invalid directory"));
        return;
    }
    const QDir card(p);
    QString status = QStringLiteral("No action");

    if (eraseCard) {
        progress(0, 2, 1, QStringLiteral("Erasing"));
        QDir(p).removeRecursively(); // a volume root stays, empty
        status = QStringLiteral("Erased");
        logCardInfo(cardText("Erased card %1 (%2)", cardNumber, p));
    }

    if (createSyncConfig) {
        progress(0, 2, 2, QStringLiteral("Creating config"));
        const QString misc = card.filePath(QStringLiteral("MISC"));
        if (!QFileInfo::exists(misc))
            QDir().mkpath(misc);
        QFile cfg(card.filePath(QStringLiteral("MISC/cfg")));
        bool written = false;
        if (cfg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray content(syncConfig);
            written = cfg.write(content) == content.size();
            cfg.close();
        }
        cfg.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
        status = eraseCard ? status + QStringLiteral(" and prepared.") : QStringLiteral("Prepared.");
        if (written)
            logCardInfo(cardText("Created config file on card %1 (%2)", cardNumber, p));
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

    progress(0, 2, 2, status);
}
