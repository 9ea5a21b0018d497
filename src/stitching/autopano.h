#pragma once

#include <QString>
#include <QVariantMap>

// Stitching project generators: one project per take, written once.
class Autopano {
public:
    Autopano() = default;

    static void createKava(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings);
    static void createPano(int cardIndex, const QString& templatePath, const QString& basePath,
                           const QString& projectName, const QVariantMap& settings);
};
