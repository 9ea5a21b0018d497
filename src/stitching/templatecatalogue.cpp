/*
 * Lists the templates and finds a picture in the templates folder itself, leaving out subfolders
 * and symbolic links. Each template becomes a JSON object with its absolute path under "key" and
 * its bare name under "value".
 */
#include "templatecatalogue.h"

#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QStringList>

QVariantList listTemplates()
{
    const QDir dir(getTemplateDir());
    QStringList names = dir.entryList({QStringLiteral("*.kava")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    // Sorts by character code, capitals before small letters; reversed, "B2", "a1" becomes "a1",
    // "B2".
    names.sort(Qt::CaseSensitive);
    std::reverse(names.begin(), names.end());

    QVariantList catalogue;
    if (names.isEmpty()) {
        qWarning() << "No templates found";
        return catalogue;
    }
    for (const QString& name : qAsConst(names)) {
        qInfo() << "Found template" << name;
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), dir.absoluteFilePath(name).remove(QStringLiteral("file://")));
        entry.insert(QStringLiteral("value"), QString(name).remove(QStringLiteral(".kava")));
        catalogue.append(QVariant(entry));
    }
    return catalogue;
}

QString findTemplateJpg()
{
    const QDir dir(getTemplateDir());
    const QStringList names = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    return names.isEmpty() ? QString() : dir.absoluteFilePath(names.first());
}
