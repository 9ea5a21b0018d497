#include "preparedtemplate.h"

#include "autopano.h"
#include "regularfile.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>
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

// Opened without waiting for a writer, so a named pipe is refused like any other file that is not a regular one.
bool readTemplate(int cardIndex, const QString& templatePath, QByteArray& bytes)
{
    QString reason;
    if (!readRegularFile(templatePath, Autopano::maxTemplateBytes, bytes, &reason)) {
        warnTemplateUnusable(cardIndex, templatePath, reason);
        return false;
    }
    if (bytes.size() > Autopano::maxTemplateBytes) {
        warnTemplateUnusable(cardIndex, templatePath,
                             QStringLiteral("larger than %1 bytes").arg(Autopano::maxTemplateBytes));
        return false;
    }
    return true;
}

// The text as the XML reader decodes it: UTF-32 or UTF-16 when a byte-order mark or the first character says so,
// otherwise UTF-8, and the encoding the XML declaration names wherever the reader knows it.
QString decodedTemplate(const QByteArray& bytes)
{
    int mib = 106; // UTF-8
    if (bytes.size() >= 4) {
        const auto b = [&bytes](int i) { return uchar(bytes.at(i)); };
        if ((b(0) == 0 && b(1) == 0 && b(2) == 0xfe && b(3) == 0xff) ||
            (b(0) == 0xff && b(1) == 0xfe && b(2) == 0 && b(3) == 0))
            mib = 1017; // UTF-32 with byte-order mark
        else if (b(0) == 0x3c && b(1) == 0 && b(2) == 0 && b(3) == 0)
            mib = 1019; // UTF-32LE
        else if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == 0x3c)
            mib = 1018; // UTF-32BE
        else if ((b(0) == 0xfe && b(1) == 0xff) || (b(0) == 0xff && b(1) == 0xfe))
            mib = 1015; // UTF-16 with byte-order mark
        else if (b(0) == 0x3c && b(1) == 0)
            mib = 1014; // UTF-16LE
        else if (b(0) == 0 && b(1) == 0x3c)
            mib = 1013; // UTF-16BE
    }
    QTextCodec* codec = QTextCodec::codecForMib(mib);
    QXmlStreamReader reader(bytes);
    if (reader.readNext() == QXmlStreamReader::StartDocument && !reader.documentEncoding().isEmpty()) {
        if (QTextCodec* declared = QTextCodec::codecForName(reader.documentEncoding().toLatin1()))
            codec = declared;
    }
    return codec->toUnicode(bytes);
}

// The expansion a template may add to its own text; real templates declare no entities and no default attributes.
const qint64 expansionBudget = 1024 * 1024;

// Nested entities are stopped by the reader's own limit; this also stops one entity referenced many times.
// The reader hands out an entity's whole expansion at once, so the references are counted before parsing, on the
// decoded text: in UTF-16 or UTF-32 the references are not visible in the bytes.
bool entityExpansionFits(const QByteArray& bytes, const QString& text, QString* problem)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd() && !reader.isDTD() && !reader.isStartElement())
        reader.readNext();
    QHash<QString, qint64> sizes;
    for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
        // An entity built from others may expand up to the reader's limit.
        const qint64 size = entity.value().contains(QLatin1Char('&')) ? 4096 : entity.value().size();
        sizes.insert(entity.name().toString(), size);
    }
    qint64 expansion = 0;
    int end = -1;
    // One pass: the ';' found for an earlier '&' serves every '&' before it, and a name holds no '&', so a
    // template of ampersands alone cannot make this quadratic.
    for (int at = text.indexOf(QLatin1Char('&')), next = 0; at >= 0 && expansion <= expansionBudget; at = next) {
        next = text.indexOf(QLatin1Char('&'), at + 1);
        if (end < at)
            end = text.indexOf(QLatin1Char(';'), at);
        if (end < 0)
            break;
        if (next < 0 || end < next)
            expansion += sizes.value(text.mid(at + 1, end - at - 1), 0);
    }
    if (expansion > expansionBudget) {
        *problem = QStringLiteral("entities expand to more than %1 characters").arg(expansionBudget);
        return false;
    }
    return true; // parse errors are reported by the real parse, with their line
}

// QDom reads, writes and frees a document recursively, so a deeply nested template would overflow a card task's
// stack (far smaller than the main thread's on macOS). Real templates nest a handful of levels.
const int maxNesting = 100;

// Also bounds the text the parser hands to the document: default attributes declared once are repeated on every
// element, a growth no entity count sees.
bool shapeFits(const QByteArray& bytes, qint64 textLength, QString* problem)
{
    QXmlStreamReader reader(bytes);
    const qint64 textBudget = textLength + expansionBudget;
    qint64 parsedText = 0;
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
        if (token == QXmlStreamReader::Characters)
            parsedText += reader.text().size();
        else if (token == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                parsedText += attribute.value().size();
        if (parsedText > textBudget) {
            *problem = QStringLiteral("declarations expand the text by more than %1 characters at line %2")
                           .arg(expansionBudget)
                           .arg(reader.lineNumber());
            return false;
        }
    }
    return true; // parse errors are reported by the real parse
}

// Templates come from anywhere: refuse what is an entity bomb, not well-formed or not a kava project, rather than
// write a project that would block the take for good.
bool parseTemplate(int cardIndex, const QString& templatePath, const QByteArray& bytes, QDomDocument& document)
{
    QString problem;
    bool fits = true;
    {
        const QString text = decodedTemplate(bytes);
        fits = (!text.contains(QLatin1String("<!ENTITY")) || entityExpansionFits(bytes, text, &problem)) &&
               shapeFits(bytes, text.size(), &problem);
    }
    if (!fits) {
        warnTemplateUnusable(cardIndex, templatePath, problem);
        return false;
    }
    QXmlStreamReader reader(bytes);
    int line = 0;
    int column = 0;
    if (!document.setContent(&reader, false, &problem, &line, &column)) {
        warnTemplateUnusable(cardIndex, templatePath,
                             QStringLiteral("%1 at line %2, column %3").arg(problem).arg(line).arg(column));
        return false;
    }
    const QString root = document.documentElement().tagName();
    if (root != QLatin1String("kava")) {
        warnTemplateUnusable(cardIndex, templatePath,
                             QStringLiteral("its document element is <%1>, not <kava>").arg(root));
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

void warnTemplateUnusable(int cardIndex, const QString& templatePath, const QString& problem)
{
    qWarning() << qPrintable(QStringLiteral("Card %1: no project, template not usable:").arg(cardIndex)) << templatePath
               << qPrintable(problem);
}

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
    const QDomElement kava = document.documentElement();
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
    prepared.withPano = !pano.isNull();
    cached = Cached{true, bytes, overwriteAngles, prepared};
    return true;
}
