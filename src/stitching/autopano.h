#pragma once

#include <QString>
#include <QVariantMap>

// Stitching project generators: one project per take, written once.
class Autopano {
public:
    Autopano() = default;

    // Templates larger than this are refused unread; real templates stay well below a megabyte.
    static constexpr qint64 maxTemplateBytes = 16 * 1024 * 1024;

    // Each returns false when the take needed its project but the template could not be used (a warning says
    // why); true when the project was written, already there, or could not be stored. written, when given, gets
    // the path of the project this call wrote beside the copies.
    static bool createKava(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings, QString* written = nullptr);
    static bool createPano(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings, QString* written = nullptr);
};
