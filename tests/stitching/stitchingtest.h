/*
 * Reduces XML to lists of lines or attribute values that tests can compare directly, and records
 * the Qt log. firstDifference sends both documents through outline, which parses them and walks
 * the tree recursively, and reports the first pair of lines that disagree; attributeValues works
 * on the tree from parse. LogCapture installs itself as the message handler for as long as it
 * lives, and its messages are guarded by one mutex because any thread may log. Only one capture
 * may exist at a time, as a single pointer names the receiver.
 */
#pragma once

// Helpers shared by the stitching tests: fixtures, log capture and a comparison of XML documents by their
// elements, attributes, texts and comments (attribute order and indentation are the serialiser's business).

#include <QDomDocument>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

namespace stitchingtest {

// The source folder is compiled in, so the tests find their files from any working directory.
inline QString fixture(const QString& name)
{
    return QStringLiteral(MAROVEX_SOURCE_DIR "/tests/stitching/fixtures/") + name;
}

inline QString expected(const QString& name)
{
    return QStringLiteral(MAROVEX_SOURCE_DIR "/tests/stitching/expected/") + name;
}

// An unreadable file gives the same empty array as an empty one; a caller that must tell them
// apart has to check for the file itself.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Comparing the count catches a partial write as well as a failed one; the file is closed when the
// function returns.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The indent grows by two blanks per level, so an element that moved to another depth yields a
// different line even if its name and attributes are unchanged.
inline void outline(const QDomNode& parent, const QString& indent, QStringList& lines)
{
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement()) {
            const QDomNamedNodeMap map = node.attributes();
            QStringList attributes;
            for (int i = 0; i < map.count(); ++i)
                attributes << map.item(i).nodeName() + QStringLiteral("=\"") + map.item(i).nodeValue() + '"';
            // Sorting makes the order irrelevant: b="2" a="1" and a="1" b="2" give the same line.
            attributes.sort();
            lines << indent + '<' + node.nodeName() + (attributes.isEmpty() ? QString() : ' ' + attributes.join(' ')) +
                         '>';
            outline(node, indent + QStringLiteral("  "), lines);
        } else if (node.isText() || node.isCDATASection()) {
            // Blanks and line feeds between elements are text nodes too; trimmed to nothing, they
            // are left out, so indentation does not count.
            const QString text = node.nodeValue().trimmed();
            if (!text.isEmpty())
                lines << indent + QStringLiteral("text: ") + text;
        } else if (node.isComment()) {
            lines << indent + QStringLiteral("<!--") + node.nodeValue() + QStringLiteral("-->");
        } else if (node.isProcessingInstruction()) {
            // Either quote style gives the same line: version='1.0' equals version="1.0". The
            // value is copied first because replace() edits in place.
            lines << indent + QStringLiteral("<?") + node.nodeName() + ' ' +
                         QString(node.nodeValue()).replace('\'', '"') + QStringLiteral("?>");
        }
    }
}

// One line per element, text, comment and processing instruction; an empty list when not well-formed.
inline QStringList outline(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QDomDocument document;
    QStringList lines;
    if (document.setContent(&reader, false))
        outline(document, QString(), lines);
    return lines;
}

// Empty when both documents agree; otherwise the first line where they differ.
inline QString firstDifference(const QByteArray& actualXml, const QByteArray& expectedXml)
{
    const QStringList actual = outline(actualXml);
    const QStringList wanted = outline(expectedXml);
    // A parsed document has at least the line of its root element, so an empty list means a parse
    // failure. Without this test two broken documents would count as equal.
    if (actual.isEmpty() || wanted.isEmpty())
        return QStringLiteral("not well-formed (actual %1 lines, expected %2 lines)")
            .arg(actual.size())
            .arg(wanted.size());
    // Running to the longer list makes surplus lines count: with 3 lines against 2, the third is
    // compared with "(end)" and reported.
    for (int i = 0; i < std::max(actual.size(), wanted.size()); ++i) {
        const QString a = actual.value(i, QStringLiteral("(end)"));
        const QString w = wanted.value(i, QStringLiteral("(end)"));
        if (a != w)
            return QStringLiteral("line %1: actual [%2] expected [%3]").arg(i + 1).arg(a.trimmed(), w.trimmed());
    }
    return QString();
}

inline QDomDocument parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QDomDocument document;
    document.setContent(&reader, false);
    return document;
}

// Values of one attribute on every element of a name, in document order.
inline QStringList attributeValues(const QByteArray& xml, const QString& tagName, const QString& attribute,
                                   const QString& under = QString())
{
    const QDomDocument document = parse(xml);
    QDomElement root = document.documentElement();
    // elementsByTagName finds descendants only, so a root that is itself the wanted section is
    // checked first. Of several such sections the first is used, and a missing one gives an empty
    // list.
    if (!under.isEmpty())
        root = root.tagName() == under ? root : root.elementsByTagName(under).item(0).toElement();
    QStringList values;
    const QDomNodeList nodes = root.elementsByTagName(tagName);
    // An element without the attribute adds an empty string, so the list has one entry per element
    // and an empty list means that there is no such element.
    for (int i = 0; i < nodes.count(); ++i)
        values << nodes.item(i).toElement().attribute(attribute);
    return values;
}

// Collects the messages of every thread while it lives.
class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        current() = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // Another thread may already be inside handle when the handler is swapped. It then waits
        // for this lock, finds no current capture and drops its message instead of writing to a
        // destroyed object.
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList lines(QtMsgType type) const
    {
        QMutexLocker lock(&mutex());
        QStringList result;
        for (const auto& entry : entries)
            if (entry.first == type)
                result << entry.second;
        return result;
    }
    int count() const
    {
        QMutexLocker lock(&mutex());
        return entries.size();
    }

private:
    // Static variables inside functions give the header a single instance per program without a
    // definition in some source file.
    static QMutex& mutex()
    {
        static QMutex instance;
        return instance;
    }
    static LogCapture*& current()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    // Qt accepts only a plain function here, so the receiver is found through current(). Messages
    // are not passed on to the previous handler. The mutex is not recursive: lines() and count()
    // must not log while they hold it.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        if (current())
            current()->entries.append({type, message});
    }
    QtMessageHandler previous = nullptr;
    QVector<QPair<QtMsgType, QString>> entries;
};

// Stitch settings as the settings dialog leaves them, with a different geometry per camera.
inline QVariantMap rigSettings(const QString& overwrite = QStringLiteral("1"),
                               const QString& radians = QStringLiteral("0"))
{
    // The values are strings, as typed: "-0" lets a test see whether an angle is copied as text or
    // passes through a number.
    QVariantMap settings{
        {"Serialnumber", "M360-0042"}, {"RadiansAngles", radians},  {"Camera1Yaw", "-0"},
        {"Camera1Pitch", "0"},         {"Camera1Roll", "-90"},      {"Camera1OffsetX", "-20"},
        {"Camera1OffsetY", "0"},       {"Camera2Yaw", "120"},       {"Camera2Pitch", "1.5"},
        {"Camera2Roll", "-90"},        {"Camera2OffsetX", "-21.5"}, {"Camera2OffsetY", "2"},
        {"Camera3Yaw", "-120"},        {"Camera3Pitch", "-1"},      {"Camera3Roll", "-89"},
        {"Camera3OffsetX", "-19"},     {"Camera3OffsetY", "-3"},    {"AppVersion", "1.8.0"},
    };
    // Null, and not "0", leaves the key out, so a test can tell a missing switch from one that is
    // turned off.
    if (!overwrite.isNull())
        settings.insert(QStringLiteral("OverwriteAngles"), overwrite);
    return settings;
}

} // namespace stitchingtest
