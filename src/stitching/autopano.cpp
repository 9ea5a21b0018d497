#include "autopano.h"

#include "newfile.h"
#include "paths.h"
#include "preparedtemplate.h"
#include "stitchsettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>

namespace {

// The take's own extension as the card names it (".MOV", ".mp4"): the copies keep it.
QString extensionOf(const QString& basePath)
{
    const QString suffix = QFileInfo(basePath).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// Swaps the final extension; a name without it keeps its whole text, so a project never takes a media name.
QString replaceEnd(const QString& text, const QString& end, const QString& replacement)
{
    if (text.endsWith(end))
        return text.left(text.size() - end.size()) + replacement;
    return text + replacement;
}

QString projectPart(const QString& projectName)
{
    return projectName.isEmpty() ? QString() : QLatin1Char('_') + projectName;
}

// The names under which the card tasks store the three cameras' copies of the take.
QStringList cameraFileNames(const QString& basePath, const QString& projectName, const QString& ext)
{
    const QString fileName = QFileInfo(basePath).fileName();
    QStringList names;
    for (int camera = 1; camera <= 3; ++camera)
        names << replaceEnd(fileName, ext,
                            projectPart(projectName) + QStringLiteral("_cam") + QString::number(camera) + ext);
    return names;
}

bool overwritesAngles(const QVariantMap& settings)
{
    const QString key = QStringLiteral("OverwriteAngles");
    return settings.contains(key) && settings.value(key).toBool();
}

void logWritten(int cardIndex, const char* what, const QString& path)
{
    qInfo().noquote()
        << QStringLiteral("Card %1: %2 template file %3.").arg(QString::number(cardIndex), QLatin1String(what), path);
}

enum class TakeStart { Ready, ProjectExists, TemplateUnusable };

// A take whose project is still missing: its settings in the projects' units and its template, ready to fill.
// Anything but Ready means nothing is written.
// A photo project is the template's pano section alone: a template without one has nothing to give a photo take.
TakeStart startTake(int cardIndex, const QString& templatePath, const QString& projectPath, const QVariantMap& settings,
                    bool photo, PreparedTemplate::Take& take, PreparedTemplate& prepared)
{
    if (QFileInfo::exists(projectPath))
        return TakeStart::ProjectExists;
    take.settings = stitchSettingsToRadians(settings);
    if (!prepareTemplate(cardIndex, templatePath, overwritesAngles(take.settings), prepared))
        return TakeStart::TemplateUnusable;
    if (photo && !prepared.hasPano()) {
        warnTemplateUnusable(cardIndex, templatePath, QStringLiteral("it has no <pano> element for photo projects"));
        return TakeStart::TemplateUnusable;
    }
    return TakeStart::Ready;
}

TakeStart createKavaProject(int cardIndex, const QString& templatePath, const QString& basePath,
                            const QString& projectName, const QVariantMap& settings, QString* writtenPath)
{
    const QString mov = extensionOf(basePath);
    const QString projectPath = replaceEnd(basePath, mov, projectPart(projectName) + QStringLiteral("_autopano.kava"));
    PreparedTemplate::Take take;
    PreparedTemplate prepared;
    const TakeStart start = startTake(cardIndex, templatePath, projectPath, settings, false, take, prepared);
    if (start != TakeStart::Ready)
        return start;
    take.videos = cameraFileNames(basePath, projectName, mov);
    for (const QString& video : qAsConst(take.videos))
        take.images << video + QStringLiteral(".jpg"); // the preview pictures placed beside the copies
    take.renderName = replaceEnd(QFileInfo(basePath).fileName(), mov, QStringLiteral("_rendered.kava"));

    const QByteArray project = prepared.project(take);
    const NewFileResult written = writeNewFile(projectPath, project);
    if (written == NewFileResult::AlreadyExists)
        return start; // another card task finished this take first
    // Both side products keep the catalogue supplied: the template's name and its pano section.
    const QString templatesCopy = QDir(getTemplateDir()).filePath(QFileInfo(templatePath).fileName());
    if (written == NewFileResult::Written) {
        logWritten(cardIndex, "wrote", projectPath);
        if (writtenPath)
            *writtenPath = projectPath;
        if (writeNewFile(templatesCopy, project) == NewFileResult::Written)
            logWritten(cardIndex, "copied", templatesCopy);
    }
    const QString panoTemplate = replaceEnd(templatesCopy, QStringLiteral(".kava"), QStringLiteral(".pano"));
    if (writeNewFile(panoTemplate, prepared.pano(take)) == NewFileResult::Written)
        logWritten(cardIndex, "wrote", panoTemplate);
    return start;
}

TakeStart createPanoProject(int cardIndex, const QString& templatePath, const QString& basePath,
                            const QString& projectName, const QVariantMap& settings, QString* writtenPath)
{
    const QString ext = extensionOf(basePath);
    // The extension stays in the name, so the raw and the compressed shot of a take get separate projects.
    const QString projectPath =
        replaceEnd(basePath, ext, projectPart(projectName) + QStringLiteral("_giga") + ext + QStringLiteral(".pano"));
    PreparedTemplate::Take take;
    PreparedTemplate prepared;
    const TakeStart start = startTake(cardIndex, templatePath, projectPath, settings, true, take, prepared);
    if (start != TakeStart::Ready)
        return start;
    take.images = cameraFileNames(basePath, projectName, ext);
    if (writeNewFile(projectPath, prepared.pano(take)) == NewFileResult::Written) {
        logWritten(cardIndex, "wrote", projectPath);
        if (writtenPath)
            *writtenPath = projectPath;
    }
    return start;
}

} // namespace

bool Autopano::createKava(int cardIndex, const QString& templatePath, const QString& basePath,
                          const QString& projectName, const QVariantMap& settings, QString* written)
{
    try {
        return createKavaProject(cardIndex, templatePath, basePath, projectName, settings, written) !=
               TakeStart::TemplateUnusable;
    } catch (const std::exception& e) {
        qWarning() << "Error creating kava template:" << e.what();
        return false; // no project for the take, as with an unusable template
    }
}

bool Autopano::createPano(int cardIndex, const QString& templatePath, const QString& basePath,
                          const QString& projectName, const QVariantMap& settings, QString* written)
{
    try {
        return createPanoProject(cardIndex, templatePath, basePath, projectName, settings, written) !=
               TakeStart::TemplateUnusable;
    } catch (const std::exception& e) {
        qInfo() << e.what();
        return false;
    }
}
