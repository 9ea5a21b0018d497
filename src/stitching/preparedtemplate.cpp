#include "preparedtemplate.h"

#include "autopano.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QXmlStreamReader>

namespace {

const QString xmlDeclaration = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>");

// Placeholders are framed by U+0001, a character no well-formed XML document can contain, so they can never
// collide with the template's own text.
const QChar slotMark(1);
const int videoSlot = 0;
const int imageSlot = 3;
const int renderSlot = 6;
const int cameraSlot = 7; // five per camera

const char* const cameraAttributes[][2] = {
    {"yaw", "Yaw"}, {"pitch", "Pitch"}, {"roll", "Roll"}, {"offset_x", "OffsetX"}, {"offset_y", "OffsetY"}};
const int cameraAttributeCount = 5;

QString placeholder(int slot)
{
    return slotMark + QString::number(slot) + slotMark;
}

QStringList placeholders(int first, int count)
{
    QStringList list;
    for (int slot = first; slot < first + count; ++slot)
        list << placeholder(slot);
    return list;
}

void warnUnusable(int cardIndex, const QString& templatePath, const QString& problem)
{
    qWarning() << qPrintable(QStringLiteral("Card %1: no project, template not usable:").arg(cardIndex)) << templatePath
               << qPrintable(problem);
}

bool readTemplate(int cardIndex, const QString& templatePath, QByteArray& bytes)
{
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        warnUnusable(cardIndex, templatePath, file.errorString());
        return false;
    }
    bytes = file.read(Autopano::maxTemplateBytes + 1);
    if (bytes.size() > Autopano::maxTemplateBytes) {
        warnUnusable(cardIndex, templatePath, QStringLiteral("larger than %1 bytes").arg(Autopano::maxTemplateBytes));
        return false;
    }
    return true;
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
    int end = -1;
    // One pass: the ';' found for an earlier '&' serves every '&' before it, and a name holds no '&', so a
    // template of ampersands alone cannot make this quadratic.
    for (int at = bytes.indexOf('&'), next = 0; at >= 0 && expansion <= budget; at = next) {
        next = bytes.indexOf('&', at + 1);
        if (end < at)
            end = bytes.indexOf(';', at);
        if (end < 0)
            break;
        if (next < 0 || end < next)
            expansion += sizes.value(bytes.mid(at + 1, end - at - 1), 0);
    }
    if (expansion > budget) {
        *problem = QStringLiteral("entities expand to more than %1 characters").arg(budget);
        return false;
    }
    return true; // parse errors are reported by the real parse, with their line
}

// QDom reads, writes and frees a document recursively, so a deeply nested template would overflow a card task's
// stack (far smaller than the main thread's on macOS). Real templates nest a handful of levels.
const int maxNesting = 100;

bool nestingFits(const QByteArray& bytes, QString* problem)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement && ++depth > maxNesting) {
            *problem = QStringLiteral("elements nested deeper than %1 levels at line %2")
                           .arg(maxNesting)
                           .arg(reader.lineNumber());
            return false;
        }
    }
    return true; // parse errors are reported by the real parse
}

// Templates come from anywhere: refuse what is an entity bomb or not well-formed, rather than write a project
// that would block the take for good.
bool parseTemplate(int cardIndex, const QString& templatePath, const QByteArray& bytes, QDomDocument& document)
{
    QString problem;
    if (bytes.contains("<!ENTITY") && !entityExpansionFits(bytes, &problem)) {
        warnUnusable(cardIndex, templatePath, problem);
        return false;
    }
    if (!nestingFits(bytes, &problem)) {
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

// Image file names, the rig's angles when asked for, and neither thumbnails nor matches.
void editPano(const QDomElement& pano, bool overwriteAngles)
{
    const QStringList imageNames = placeholders(imageSlot, 3);
    const QDomElement first =
        pano.firstChildElement(QStringLiteral("images")).firstChildElement(QStringLiteral("image"));
    QDomElement image = first;
    for (int i = 0; i < imageNames.size() && !image.isNull(); ++i) {
        image.firstChildElement(QStringLiteral("def")).setAttribute(QStringLiteral("filename"), imageNames.at(i));
        image = image.nextSiblingElement(QStringLiteral("image"));
    }
    if (overwriteAngles) {
        image = first;
        for (int camera = 0; camera < 3 && !image.isNull(); ++camera) {
            QDomElement cameraElement = image.firstChildElement(QStringLiteral("camera"));
            for (int attribute = 0; attribute < cameraAttributeCount; ++attribute)
                cameraElement.setAttribute(QLatin1String(cameraAttributes[attribute][0]),
                                           placeholder(cameraSlot + camera * cameraAttributeCount + attribute));
            image = image.nextSiblingElement(QStringLiteral("image"));
        }
    }
    removeDescendants(pano, QStringLiteral("thumbnail"));
    removeDescendants(pano, QStringLiteral("match"));
}

// The project is always written as UTF-8, so its declaration must say so whatever the template declared.
void declareUtf8(QDomDocument& document)
{
    const QDomProcessingInstruction declaration = document.firstChild().toProcessingInstruction();
    if (!declaration.isNull() && declaration.target() == QLatin1String("xml"))
        document.replaceChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                                   QStringLiteral("version='1.0' encoding='UTF-8'")),
                              declaration);
}

QString panoDocument(const QDomElement& pano)
{
    QDomDocument document;
    if (!pano.isNull())
        document.appendChild(document.importNode(pano, true));
    return xmlDeclaration + QLatin1Char('\n') + document.toString(1);
}

QString escapeAttribute(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\t':
            escaped += QLatin1String("&#x9;");
            break;
        case '\n':
            escaped += QLatin1String("&#xa;");
            break;
        case '\r':
            escaped += QLatin1String("&#xd;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

struct Cached {
    bool valid = false;
    QByteArray bytes;
    bool overwriteAngles = false;
    PreparedTemplate prepared;
};

// The card tasks of a copy job use one template for all takes; the last preparation serves them all.
QMutex cacheMutex;
Cached cached;

} // namespace

QVector<PreparedTemplate::Piece> PreparedTemplate::split(const QString& text)
{
    QVector<Piece> pieces;
    int from = 0;
    for (int open = text.indexOf(slotMark); open >= 0; open = text.indexOf(slotMark, from)) {
        const int close = text.indexOf(slotMark, open + 1);
        pieces.append({text.mid(from, open - from), text.midRef(open + 1, close - open - 1).toInt()});
        from = close + 1;
    }
    pieces.append({text.mid(from), -1});
    return pieces;
}

QByteArray PreparedTemplate::fill(const QVector<Piece>& pieces, const Take& take)
{
    QString text;
    for (const Piece& piece : pieces) {
        text += piece.text;
        if (piece.slot < 0)
            continue;
        QString value;
        if (piece.slot >= cameraSlot) {
            const int camera = (piece.slot - cameraSlot) / cameraAttributeCount + 1;
            const int attribute = (piece.slot - cameraSlot) % cameraAttributeCount;
            value =
                take.settings
                    .value(QStringLiteral("Camera%1%2").arg(camera).arg(QLatin1String(cameraAttributes[attribute][1])))
                    .toString();
        } else if (piece.slot == renderSlot) {
            value = take.renderName;
        } else if (piece.slot >= imageSlot) {
            value = take.images.value(piece.slot - imageSlot);
        } else {
            value = take.videos.value(piece.slot - videoSlot);
        }
        text += escapeAttribute(value);
    }
    return text.toUtf8();
}

QByteArray PreparedTemplate::project(const Take& take) const
{
    return fill(projectPieces, take);
}

QByteArray PreparedTemplate::pano(const Take& take) const
{
    return fill(panoPieces, take);
}

bool prepareTemplate(int cardIndex, const QString& templatePath, bool overwriteAngles, PreparedTemplate& prepared)
{
    QByteArray bytes;
    if (!readTemplate(cardIndex, templatePath, bytes))
        return false;
    QMutexLocker lock(&cacheMutex);
    if (cached.valid && cached.overwriteAngles == overwriteAngles && cached.bytes == bytes) {
        prepared = cached.prepared;
        return true;
    }

    QDomDocument document;
    if (!parseTemplate(cardIndex, templatePath, bytes, document))
        return false;
    declareUtf8(document);
    const QStringList videos = placeholders(videoSlot, 3);
    const QDomElement kava = document.firstChildElement(QStringLiteral("kava"));
    setVideoFiles(kava.firstChildElement(QStringLiteral("videos")), videos, true);
    setVideoFiles(kava.firstChildElement(QStringLiteral("stabilization")), videos, false);
    setVideoFiles(kava.firstChildElement(QStringLiteral("exposure")), videos, false);
    const QDomElement pano = kava.firstChildElement(QStringLiteral("pano"));
    if (!pano.isNull())
        editPano(pano, overwriteAngles);
    kava.firstChildElement(QStringLiteral("output")).setAttribute(QStringLiteral("file"), placeholder(renderSlot));
    QDomElement encoding = kava.firstChildElement(QStringLiteral("encodingrules"));
    encoding.setAttribute(QStringLiteral("presets"), QStringLiteral("4;"));
    encoding.setAttribute(QStringLiteral("quality"), QStringLiteral("1;"));
    encoding.setAttribute(QStringLiteral("profile"), QStringLiteral("2;"));
    encoding.setAttribute(QStringLiteral("framerateMode"), QStringLiteral("0;"));
    encoding.setAttribute(QStringLiteral("vbitrate"), QStringLiteral("100000000"));
    encoding.setAttribute(QStringLiteral("abitrate"), QStringLiteral("160000"));

    prepared.projectPieces = PreparedTemplate::split(document.toString(1));
    prepared.panoPieces = PreparedTemplate::split(panoDocument(pano));
    cached = Cached{true, bytes, overwriteAngles, prepared};
    return true;
}
