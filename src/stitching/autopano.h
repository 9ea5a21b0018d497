#pragma once

#include <QString>
#include <QVariantMap>

// Stitching project generators: one project per take, written once.
class Autopano {
public:
    Autopano() = default;

    // Templates larger than this are refused unread; real templates stay well below a megabyte.
    static constexpr qint64 maxTemplateBytes = 16 * 1024 * 1024;

    static void createKava(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings);
    static void createPano(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings);
};
