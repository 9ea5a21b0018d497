/*
 * Turns the bytes of a manifest into a list of files with their hashes and a list of everything
 * found wrong with it. The checks run from the outside in: first the XML and the top-level parts,
 * where a problem ends the reading, then the creator, the process and each hash element, where
 * problems are collected and reading goes on. Entries can therefore be present in a manifest that
 * is not accepted, so a caller looks at the problems before relying on them.
 */
#pragma once

// A reader of ASC MHL 2.0 manifests of the tests' own, written from the format and sharing nothing with the
// application's reader (QDom instead of QXmlStreamReader): it accepts a manifest only when its structure, element
// order, attributes, dates and hash texts are what the format allows, and gives its entries.

#include <QDomDocument>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace mhlreader {

struct Entry {
    QString path;
    // Stays -1 only until the attribute is read; text that is no number leaves 0 here, along with
    // a problem.
    qint64 size = -1;
    QString lastModified;          // as written
    QMap<QString, QString> hashes; // hash type ("xxh64", "xxh128", ...) -> its text
};

struct Manifest {
    QStringList problems; // empty when the manifest is accepted
    QVector<Entry> entries;
};

// Gives the direct child elements in document order, leaving out text and comments, so that a
// position in the list can be checked as a place in the format.
inline QList<QDomElement> elementsOf(const QDomElement& parent)
{
    QList<QDomElement> children;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child;
    return children;
}

// xs:dateTime: the fraction and the zone are optional.
inline bool isDateTime(const QString& text)
{
    // Anchored at both ends: 2020-05-03T14:07:00.5+02:00 passes, the same with a space for the T
    // does not.
    static const QRegularExpression pattern(
        "^-?\\d{4,}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)?$");
    return pattern.match(text).hasMatch();
}

inline Manifest read(const QByteArray& bytes)
{
    static const QString ns = "urn:ASC:MHL:v2.0";
    // Each hash type and the text it takes.
    static const QMap<QString, QRegularExpression> hashTypes = {
        {"md5", QRegularExpression("^[0-9a-f]{32}$")},
        {"sha1", QRegularExpression("^[0-9a-f]{40}$")},
        {"xxh32", QRegularExpression("^[0-9a-f]{8}$")},
        {"xxh64", QRegularExpression("^[0-9a-f]{16}$")},
        {"xxh3", QRegularExpression("^[0-9a-f]{16}$")},
        {"xxh128", QRegularExpression("^[0-9a-f]{32}$")},
        {"c4", QRegularExpression("^c4[1-9A-HJ-NP-Za-km-z]{88}$")}};
    static const QStringList actions = {"original", "verified", "failed"};
    static const QStringList processes = {"in-place", "transfer", "flatten"};
    Manifest manifest;
    QStringList& problems = manifest.problems;
    QDomDocument document;
    QString error;
    // The true turns on namespace processing; without it namespaceURI() and localName() would be
    // empty and the checks below would refuse every manifest.
    if (!document.setContent(bytes, true, &error)) {
        problems << "not XML: " + error;
        return manifest;
    }
    const QDomElement root = document.documentElement();
    if (root.namespaceURI() != ns || root.localName() != "hashlist")
        problems << "the document element is no hashlist of " + ns;
    if (root.attribute("version") != "2.0")
        problems << "hashlist version is not 2.0";
    for (const QDomElement& element : elementsOf(root)) {
        if (element.namespaceURI() != ns)
            problems << "an element outside the namespace: " + element.tagName();
    }
    const QList<QDomElement> parts = elementsOf(root);
    QStringList partNames;
    for (const QDomElement& part : parts)
        partNames << part.localName();
    // creatorinfo, processinfo and hashes in this order; metadata and references may follow.
    if (partNames.mid(0, 3) != QStringList{"creatorinfo", "processinfo", "hashes"})
        problems << "hashlist holds " + partNames.join(", ");
    for (const QString& name : partNames.mid(3)) {
        if (name != "metadata" && name != "references")
            problems << "an unknown part of hashlist: " + name;
    }
    // Below, parts[0] to parts[2] are used without a bounds check. Returning here guarantees that
    // all three exist and are in the expected order.
    if (!problems.isEmpty())
        return manifest;

    const QDomElement& creator = parts[0];
    // A missing child comes back as a null element with empty text, which fails the date pattern,
    // so one check covers both absent and malformed.
    const QDomElement creationDate = creator.firstChildElement("creationdate");
    if (!isDateTime(creationDate.text()))
        problems << "creatorinfo has no creationdate of xs:dateTime: " + creationDate.text();
    if (creator.firstChildElement("hostname").isNull())
        problems << "creatorinfo has no hostname";
    const QDomElement tool = creator.firstChildElement("tool");
    if (tool.isNull() || tool.text().isEmpty() || !tool.hasAttribute("version"))
        problems << "creatorinfo has no tool with its version";
    const QDomElement process = parts[1].firstChildElement("process");
    if (!processes.contains(process.text()))
        problems << "processinfo's process is " + process.text();

    for (const QDomElement& hash : elementsOf(parts[2])) {
        // Directory hashes are passed over unchecked and give no entry.
        if (hash.localName() == "directoryhash")
            continue;
        if (hash.localName() != "hash") {
            problems << "an unknown element in hashes: " + hash.localName();
            continue;
        }
        const QList<QDomElement> fields = elementsOf(hash);
        Entry entry;
        // The path names the entry in all later messages, so a hash that does not start with one
        // is reported and dropped.
        if (fields.isEmpty() || fields[0].localName() != "path" || fields[0].text().isEmpty()) {
            problems << "a hash without a path first";
            continue;
        }
        const QDomElement& path = fields[0];
        entry.path = path.text();
        bool sized = false;
        // Two checks complement each other: toLongLong() ignores blanks around a number, so " 12 "
        // is refused by the digits pattern, while 9223372036854775808 matches the pattern but
        // overflows and leaves sized false.
        entry.size = path.attribute("size").toLongLong(&sized);
        if (!sized || entry.size < 0 || !QRegularExpression("^\\d+$").match(path.attribute("size")).hasMatch())
            problems << entry.path + ": no size";
        for (const char* const date : {"creationdate", "lastmodificationdate"}) {
            if (path.hasAttribute(date) && !isDateTime(path.attribute(date)))
                problems << entry.path + ": " + date + " is no xs:dateTime: " + path.attribute(date);
        }
        entry.lastModified = path.attribute("lastmodificationdate");
        if (fields.size() < 2)
            problems << entry.path + ": no hash";
        for (const QDomElement& value : fields.mid(1)) {
            const QString type = value.localName();
            if (!hashTypes.contains(type)) {
                problems << entry.path + ": an unknown hash type " + type;
                continue;
            }
            if (!hashTypes.value(type).match(value.text()).hasMatch())
                problems << entry.path + ": its " + type + " is " + value.text();
            // The action is required: an absent attribute reads as empty text, which is not in the
            // list. The hashdate below is optional and checked only when present.
            if (!actions.contains(value.attribute("action")))
                problems << entry.path + ": its " + type + " has the action " + value.attribute("action");
            if (value.hasAttribute("hashdate") && !isDateTime(value.attribute("hashdate")))
                problems << entry.path + ": its " + type + " has the hashdate " + value.attribute("hashdate");
            // Has to come before the insert, which replaces the value of an existing key and would
            // hide the duplicate; the later hash is the one kept.
            if (entry.hashes.contains(type))
                problems << entry.path + ": two hashes of type " + type;
            entry.hashes.insert(type, value.text());
        }
        // Reached also by entries with a bad size, date or hash text, which keep what was read.
        manifest.entries.append(entry);
    }
    return manifest;
}

} // namespace mhlreader
