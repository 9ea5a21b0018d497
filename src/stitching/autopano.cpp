#include "autopano.h"

#include "newfile.h"
#include "paths.h"
#include "stitchsettings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <QXmlStreamReader>

#include <exception>

namespace {

const QString mov = QStringLiteral(".MOV");
const QString xmlDeclaration = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>");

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

void logWritten(int cardIndex, const char* what, const QString& path)
{
    qInfo().noquote()
        << QStringLiteral("Card %1: %2 template file %3.").arg(QString::number(cardIndex), QLatin1String(what), path);
}

void warnUnusable(int cardIndex, const QString& templatePath, const QString& problem)
{
    qWarning() << qPrintable(QStringLiteral("Card %1: no project, template not usable:").arg(cardIndex)) << templatePath
               << qPrintable(problem);
}

// Nested entities are stopped by the reader's own limit; this also stops one entity referenced many times.
// The reader hands out an entity's whole expansion at once, so the references are counted before parsing.
bool entityExpansionFits(const QByteArray& bytes, QString* problem)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd() && !reader.isDTD() && !reader.isStartElement())
        reader.readNext();
    QHash<QByteArray, qint64> sizes;
    for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
        // An entity built from others may expand up to the reader's limit.
        const qint64 size = entity.value().contains(QLatin1Char('&')) ? 4096 : entity.value().size();
        sizes.insert(entity.name().toUtf8(), size);
    }
    const qint64 budget = 1024 * 1024; // real templates declare no entities at all
    qint64 expansion = 0;
    for (int at = bytes.indexOf('&'); at >= 0 && expansion <= budget; at = bytes.indexOf('&', at + 1)) {
        const int end = bytes.indexOf(';', at);
        if (end > at)
            expansion += sizes.value(bytes.mid(at + 1, end - at - 1), 0);
    }
    if (expansion > budget) {
        *problem = QStringLiteral("entities expand to more than %1 characters").arg(budget);
        return false;
    }
    return true; // parse errors are reported by the real parse, with their line
}

// Templates come from anywhere: refuse what is missing, too large, not well-formed or an entity bomb, with the
// reason in the log, rather than writing a project that blocks the take for good.
bool loadTemplate(int cardIndex, const QString& templatePath, QDomDocument& document)
{
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        warnUnusable(cardIndex, templatePath, file.errorString());
        return false;
    }
    const QByteArray bytes = file.read(Autopano::maxTemplateBytes + 1);
    if (bytes.size() > Autopano::maxTemplateBytes) {
        warnUnusable(cardIndex, templatePath, QStringLiteral("larger than %1 bytes").arg(Autopano::maxTemplateBytes));
        return false;
    }
    QString problem;
    if (bytes.contains("<!ENTITY") && !entityExpansionFits(bytes, &problem)) {
        warnUnusable(cardIndex, templatePath, problem);
        return false;
    }
    QXmlStreamReader reader(bytes);
    int line = 0;
    int column = 0;
    if (!document.setContent(&reader, false, &problem, &line, &column)) {
        warnUnusable(cardIndex, templatePath,
                     QStringLiteral("%1 at line %2, column %3").arg(problem).arg(line).arg(column));
        return false;
    }
    return true;
}

void setVideoFiles(const QDomElement& parent, const QStringList& names, bool resetTimeOffset)
{
    QDomElement video = parent.firstChildElement(QStringLiteral("video"));
    for (int i = 0; i < names.size() && !video.isNull(); ++i) {
        video.setAttribute(QStringLiteral("file"), names.at(i));
        if (resetTimeOffset)
            video.setAttribute(QStringLiteral("dt"), QStringLiteral("0"));
        video = video.nextSiblingElement(QStringLiteral("video"));
    }
}

void collectDescendants(const QDomNode& node, const QString& tagName, QVector<QDomElement>& found)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == tagName)
            found.append(child);
        else
            collectDescendants(child, tagName, found);
    }
}

// One walk instead of a live element list re-scanned per removal: templates carry thousands of matches.
void removeDescendants(const QDomElement& root, const QString& tagName)
{
    QVector<QDomElement> found;
    collectDescendants(root, tagName, found);
    for (QDomElement& element : found)
        element.parentNode().removeChild(element);
}

// Shared by both projects: image file names, the rig's angles when asked for, no thumbnails and no matches.
void editPano(const QDomElement& pano, const QStringList& imageNames, const QVariantMap& settings)
{
    const QDomElement first =
        pano.firstChildElement(QStringLiteral("images")).firstChildElement(QStringLiteral("image"));
    QDomElement image = first;
    for (int i = 0; i < imageNames.size() && !image.isNull(); ++i) {
        image.firstChildElement(QStringLiteral("def")).setAttribute(QStringLiteral("filename"), imageNames.at(i));
        image = image.nextSiblingElement(QStringLiteral("image"));
    }

    const QString overwrite = QStringLiteral("OverwriteAngles");
    if (!first.isNull() && settings.contains(overwrite) && settings.value(overwrite).toBool()) {
        static const char* const attributes[][2] = {
            {"yaw", "Yaw"}, {"pitch", "Pitch"}, {"roll", "Roll"}, {"offset_x", "OffsetX"}, {"offset_y", "OffsetY"}};
        image = first;
        for (int camera = 1; camera <= 3 && !image.isNull(); ++camera) {
            QDomElement cameraElement = image.firstChildElement(QStringLiteral("camera"));
            for (const auto& attribute : attributes) {
                const QString key = QStringLiteral("Camera%1%2").arg(camera).arg(QLatin1String(attribute[1]));
                cameraElement.setAttribute(QLatin1String(attribute[0]), settings.value(key).toString());
            }
            image = image.nextSiblingElement(QStringLiteral("image"));
        }
    }

    removeDescendants(pano, QStringLiteral("thumbnail"));
    removeDescendants(pano, QStringLiteral("match"));
}

// Keeps the template's own declared encoding; UTF-8 when it declares none.
QByteArray serialise(const QDomDocument& document)
{
    QByteArray bytes;
    QTextStream stream(&bytes);
    stream.setCodec("UTF-8");
    document.save(stream, 1, QDomNode::EncodingFromDocument);
    stream.flush();
    return bytes;
}

// The pano section as a document of its own for Autopano Giga; only the declaration when there is none.
QByteArray panoDocument(const QDomElement& pano)
{
    QDomDocument document;
    if (!pano.isNull())
        document.appendChild(document.importNode(pano, true));
    return (xmlDeclaration + QLatin1Char('\n') + document.toString(1)).toUtf8();
}

void createKavaProject(int cardIndex, const QString& templatePath, const QString& basePath, const QString& projectName,
                       const QVariantMap& settings)
{
    const QVariantMap s = stitchSettingsToRadians(settings);
    const QString projectPath = replaceEnd(basePath, mov, projectPart(projectName) + QStringLiteral("_autopano.kava"));
    if (QFileInfo::exists(projectPath))
        return;

    QDomDocument document;
    if (!loadTemplate(cardIndex, templatePath, document))
        return;
    const QStringList cameras = cameraFileNames(basePath, projectName, mov);

    const QDomElement kava = document.firstChildElement(QStringLiteral("kava"));
    setVideoFiles(kava.firstChildElement(QStringLiteral("videos")), cameras, true);
    setVideoFiles(kava.firstChildElement(QStringLiteral("stabilization")), cameras, false);
    setVideoFiles(kava.firstChildElement(QStringLiteral("exposure")), cameras, false);

    const QDomElement pano = kava.firstChildElement(QStringLiteral("pano"));
    if (!pano.isNull()) {
        QStringList pictures;
        for (const QString& camera : cameras)
            pictures << camera + QStringLiteral(".jpg");
        editPano(pano, pictures, s);
    }

    kava.firstChildElement(QStringLiteral("output"))
        .setAttribute(QStringLiteral("file"),
                      replaceEnd(QFileInfo(basePath).fileName(), mov, QStringLiteral("_rendered.kava")));
    QDomElement encoding = kava.firstChildElement(QStringLiteral("encodingrules"));
    encoding.setAttribute(QStringLiteral("presets"), QStringLiteral("4;"));
    encoding.setAttribute(QStringLiteral("quality"), QStringLiteral("1;"));
    encoding.setAttribute(QStringLiteral("profile"), QStringLiteral("2;"));
    encoding.setAttribute(QStringLiteral("framerateMode"), QStringLiteral("0;"));
    encoding.setAttribute(QStringLiteral("vbitrate"), QStringLiteral("100000000"));
    encoding.setAttribute(QStringLiteral("abitrate"), QStringLiteral("160000"));

    const QByteArray project = serialise(document);
    const NewFileResult written = writeNewFile(projectPath, project);
    if (written == NewFileResult::AlreadyExists)
        return; // another card task finished this take first
    const QString templatesCopy = QDir(getTemplateDir()).filePath(QFileInfo(templatePath).fileName());
    if (written == NewFileResult::Written) {
        logWritten(cardIndex, "wrote", projectPath);
        if (writeNewFile(templatesCopy, project) == NewFileResult::Written)
            logWritten(cardIndex, "copied", templatesCopy);
    }
    const QString panoTemplate = replaceEnd(templatesCopy, QStringLiteral(".kava"), QStringLiteral(".pano"));
    if (writeNewFile(panoTemplate, panoDocument(pano)) == NewFileResult::Written)
        logWritten(cardIndex, "wrote", panoTemplate);
}

void createPanoProject(int cardIndex, const QString& templatePath, const QString& basePath, const QString& projectName,
                       const QVariantMap& settings)
{
    const QVariantMap s = stitchSettingsToRadians(settings);
    const QString ext = basePath.endsWith(QLatin1String(".DNG")) ? QStringLiteral(".DNG") : QStringLiteral(".JPG");
    // The extension stays in the name, so the raw and the compressed shot of a take get separate projects.
    const QString projectPath =
        replaceEnd(basePath, ext, projectPart(projectName) + QStringLiteral("_giga") + ext + QStringLiteral(".pano"));
    if (QFileInfo::exists(projectPath))
        return;

    QDomDocument document;
    if (!loadTemplate(cardIndex, templatePath, document))
        return;
    const QDomElement pano =
        document.firstChildElement(QStringLiteral("kava")).firstChildElement(QStringLiteral("pano"));
    if (!pano.isNull())
        editPano(pano, cameraFileNames(basePath, projectName, ext), s);

    if (writeNewFile(projectPath, panoDocument(pano)) == NewFileResult::Written)
        logWritten(cardIndex, "wrote", projectPath);
}

} // namespace

void Autopano::createKava(int cardIndex, const QString& templatePath, const QString& basePath,
                          const QString& projectName, const QVariantMap& settings)
{
    try {
        createKavaProject(cardIndex, templatePath, basePath, projectName, settings);
    } catch (const std::exception& e) {
        qWarning() << "Error creating kava template:" << e.what();
    }
}

void Autopano::createPano(int cardIndex, const QString& templatePath, const QString& basePath,
                          const QString& projectName, const QVariantMap& settings)
{
    try {
        createPanoProject(cardIndex, templatePath, basePath, projectName, settings);
    } catch (const std::exception& e) {
        qInfo() << e.what();
    }
}
