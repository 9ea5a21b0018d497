/*
 * Builds the destination names of card files, copies the files under those names and hands the
 * written copies to their batches. NumberedNames splits a target path into fixed parts once, so
 * that each further number only joins them again. The importMediaFile overloads all end in the one
 * that takes a list of targets: it prepares a copy per target, ties the second to the first, runs
 * a single write and then settles each copy by itself. A written copy belongs to its batch from
 * then on, while a failed or stopped one is destroyed on return. The preview picture functions
 * stand apart from this path.
 */
#include "mediaimport.h"

#include "cardlog.h"
#include "filecopy.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Empty when path does not end in suffix.
QString replaceSuffix(const QString& path, const QString& suffix, const QString& replacement)
{
    // The comparison is case-sensitive: a name ending in ".KAVA" does not match ".kava".
    if (!path.endsWith(suffix))
        return QString();
    return path.left(path.size() - suffix.size()) + replacement;
}

// Uses lstat, so a symbolic link counts as an entry even when what it points to is gone.
bool exists(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

ImportNames namesOf(QByteArray copy, QByteArray base)
{
    // A braced list is evaluated from left to right, so both names are decoded before the byte
    // arrays are moved from.
    return {QFile::decodeName(copy), QFile::decodeName(base), std::move(copy), std::move(base)};
}

} // namespace

namespace {

// The names of one card file's copy: unnumbered, then "-1", "-2", ... before the camera part.
struct NumberedNames {
    QByteArray stem, camera, ext;

    NumberedNames(const QByteArray& relativePath, int cardIndex, const QDir& targetDirectory,
                  const QString& projectName)
    {
        // The card's relative path is appended as raw bytes and never passes through QString, so a
        // name that does not decode cleanly still keeps its bytes.
        const QByteArray targetPath =
            QFile::encodeName(QDir::cleanPath(targetDirectory.absolutePath())) + '/' + relativePath;
        // The card's own extension, its case kept: a media file always has one.
        const int slash = targetPath.lastIndexOf('/');
        const int dot = targetPath.lastIndexOf('.');
        // A dot that opens the file name belongs to the stem, and so does a name without a dot,
        // which leaves ext empty. For "DCIM/A001.MP4" the stem ends in "A001" and ext is ".MP4".
        const int split = dot > slash + 1 ? dot : targetPath.size();
        stem = targetPath.left(split);
        ext = targetPath.mid(split);
        // Both values go into one arg() call, so a "%2" inside the project name is not taken for a
        // placeholder. Project "reef" on card 2 gives "_reef_cam2", no project gives "_cam2".
        camera = (projectName.isEmpty() ? QStringLiteral("_cam%1").arg(cardIndex)
                                        : QStringLiteral("_%1_cam%2").arg(projectName, QString::number(cardIndex)))
                     .toUtf8();
    }
    ImportNames at(int number) const
    {
        if (number == 0)
            return namesOf(stem + camera + ext, stem + ext);
        // Both names take the same number: with number 1, "A001.MP4" becomes
        // "A001-1_reef_cam2.MP4" with the base "A001-1.MP4".
        const QByteArray numbered = stem + '-' + QByteArray::number(number);
        return namesOf(numbered + camera + ext, numbered + ext);
    }
    // The same bytes as at(number).rawCopyPath, without building the base name or decoding; the
    // two must be changed together.
    QByteArray copyAt(int number) const
    {
        return number == 0 ? stem + camera + ext : stem + '-' + QByteArray::number(number) + camera + ext;
    }
};

// Far beyond any real folder: a name race never loops for good.
constexpr int lastNumber = 100000;

int firstFreeNumber(const NumberedNames& names, const std::function<bool(const QByteArray&)>& taken)
{
    int number = 0;
    // The call to exists() also fills copy, which taken() then reads, so the order of the two
    // tests matters. With the plain name and "-1" on the disk and nothing else in the way, the
    // result is 2.
    for (QByteArray copy; number < lastNumber && (exists(copy = names.copyAt(number)) || (taken && taken(copy)));)
        ++number;
    return number;
}

} // namespace

ImportNames chooseImportNames(const QByteArray& relativePath, int cardIndex, const QDir& targetDirectory,
                              const QString& projectName, const std::function<bool(const QByteArray&)>& taken)
{
    const NumberedNames names(relativePath, cardIndex, targetDirectory, projectName);
    return names.at(firstFreeNumber(names, taken));
}

ImportNames firstImportNames(const QByteArray& relativePath, int cardIndex, const QDir& targetDirectory,
                             const QString& projectName)
{
    return NumberedNames(relativePath, cardIndex, targetDirectory, projectName).at(0);
}

ImportResult importMediaFile(const CardEntry& entry, int cardIndex, const QDir& targetDirectory,
                             const QString& projectName, CardBatch& batch)
{
    return importMediaFile(entry, cardIndex, {{targetDirectory, &batch}}, projectName).value(0);
}

QVector<ImportResult> importMediaFile(const CardEntry& entry, int cardIndex, const QVector<ImportTarget>& targets,
                                      const QString& projectName)
{
    // A copy fills one twin from its read: the destination and its backup.
    const int count = std::min(int(targets.size()), 2);
    QVector<ImportResult> results(count);
    // What follows uses the front of both lists and needs at least one target.
    if (count == 0)
        return results;
    std::vector<std::unique_ptr<FileCopy>> copies;
    std::vector<std::shared_ptr<int>> numbers;
    std::vector<NumberedNames> targetNames;
    targetNames.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const ImportTarget& target = targets.at(i);
        targetNames.emplace_back(entry.relativePath, cardIndex, target.directory, projectName);
        const NumberedNames& names = targetNames.back();
        CardBatch& batch = *target.batch;
        // The first name that no copy of the batches waits for. One that exists is not looked for: the copy's
        // publication never replaces a file and moves on to the next number then.
        int number = 0;
        while (number < lastNumber && batch.isPending(names.copyAt(number)))
            ++number;
        auto copy = std::make_unique<FileCopy>(entry.path, names.copyAt(number));
        copy->setFolders(&batch.copyFolders());
        // A name taken by the time the copy is named (an earlier copy, another job's) makes it take the next number.
        const auto taken = std::make_shared<int>(number);
        // The names are captured by value because the copy outlives targetNames once its batch
        // owns it. The counter is shared with numbers, so a move to another number during the
        // write shows in the result below. Starting from 0, the calls give "-1", "-2" and so on,
        // and an empty name once lastNumber is passed.
        copy->setNextName([names, taken] { return ++*taken <= lastNumber ? names.copyAt(*taken) : QByteArray(); });
        if (i > 0)
            copies.front()->setTwin(copy.get());
        copies.push_back(std::move(copy));
        numbers.push_back(taken);
    }
    FileCopy& first = *copies.front();
    first.setBlockProgress(targets.front().batch->blockProgress());
    first.setReader(targets.front().batch->cardReader());
    QString reason;
    first.write(&reason);
    // From here the two copies go separate ways, each into its own batch or destroyed with copies,
    // so the first must not keep a pointer to the second.
    first.setTwin(nullptr);
    for (int i = 0; i < count; ++i) {
        FileCopy& copy = *copies[std::size_t(i)];
        CardBatch& batch = *targets.at(i).batch;
        ImportResult& result = results[i];
        // The name the copy is written for, as far as it is known now.
        result.names = targetNames[std::size_t(i)].at(*numbers[std::size_t(i)]);
        // Each copy is asked for its own outcome, so one target can be reported as failed while
        // the other's copy still goes into its batch.
        if (!copy.isWritten()) {
            const QString source = cardPathText(entry.path);
            if (copy.wasStopped()) {
                // Logged for the first target only, so a stop that ends both copies leaves one
                // line for the card file.
                if (i == 0)
                    logCardInfo(cardText("Card %1: Abandoned the copy of %2.", cardIndex, source));
                result.abandoned = true;
                continue;
            }
            const QString where =
                batch.destinationName().isEmpty() ? QString() : QStringLiteral(" to ") + batch.destinationName();
            logCardWarning(QStringLiteral("Card %1: Could not copy %2%3: %4.")
                               .arg(QString::number(cardIndex), source, where, copy.writeFailure()));
            batch.reportFile(QStringLiteral("Error: Could not copy %1%2: %3.")
                                 .arg(source, where, failureReason(copy.writeFailure())),
                             Outcome::Failed, source);
            continue;
        }
        // The move empties this slot and gives the copy away, so whatever is needed from it has to
        // be read before this line. Any kind other than Video is added as a photo.
        batch.add(entry.kind == CardEntryKind::Video ? MediaKind::Video : MediaKind::Photo,
                  std::move(copies[std::size_t(i)]));
        result.written = true;
    }
    return results;
}

CardEntry cardEntryOf(CardEntryKind kind, const QString& sourcePath, const QDir& sourceDirectory)
{
    CardEntry entry;
    entry.path = QFile::encodeName(QFileInfo(sourcePath).absoluteFilePath());
    // For "/media/a/DCIM/A001.MP4" below "/media/a" this is "DCIM/A001.MP4", the part repeated
    // under the destination. A file outside sourceDirectory would give a path with "../" in it.
    entry.relativePath = QFile::encodeName(sourceDirectory.relativeFilePath(sourcePath));
    entry.kind = kind;
    return entry;
}

ImportResult importMediaFile(MediaKind kind, const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                             const QDir& targetDirectory, const QString& projectName, CardBatch& batch)
{
    return importMediaFile(cardEntryOf(kind == MediaKind::Video ? CardEntryKind::Video : CardEntryKind::Photo,
                                       sourcePath, sourceDirectory),
                           cardIndex, targetDirectory, projectName, batch);
}

QString previewPicture(const QString& templatePath, const std::function<QString()>& fallbackPicture)
{
    // A template not named ".kava" has no picture beside it.
    QString picture = replaceSuffix(templatePath, QStringLiteral(".kava"), QStringLiteral(".jpg"));
    // The fallback is called only when it is needed, and it must hold a function then, since
    // calling an empty std::function throws.
    if (picture.isEmpty() || !QFileInfo::exists(picture))
        return fallbackPicture();
    return picture;
}

bool copyPreviewPicture(const QString& templatePath, const QString& videoCopyPath,
                        const std::function<QString()>& fallbackPicture)
{
    // QFile::copy refuses a target that exists, which keeps an earlier picture and makes the
    // result false. A missing source gives false as well.
    return QFile::copy(previewPicture(templatePath, fallbackPicture), videoCopyPath + QStringLiteral(".jpg"));
}
