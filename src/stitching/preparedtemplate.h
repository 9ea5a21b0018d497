#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

// A template edited once, with placeholders where each take's values go, and serialised: the whole project and
// its pano section as a document of its own. Parsing a large template costs far more than a take may; filling
// in the values of a take is a matter of microseconds.
class PreparedTemplate {
public:
    // The take's values: the three camera video names, the three image names, the render name, and the
    // stitch settings whose angles go into the cameras when the template was prepared to overwrite them.
    struct Take {
        QStringList videos;
        QStringList images;
        QString renderName;
        QVariantMap settings;
    };

    QByteArray project(const Take& take) const;
    // Starts with the XML declaration; holds nothing else when the template has no pano section.
    QByteArray pano(const Take& take) const;
    // Whether the template has a pano section, which is all a photo project holds.
    bool hasPano() const { return withPano; }

private:
    struct Piece {
        QString text;
        int slot; // the value that follows the text, or -1
    };
    static QVector<Piece> split(const QString& text);
    static QByteArray fill(const QVector<Piece>& pieces, const Take& take);

    QVector<Piece> projectPieces;
    QVector<Piece> panoPieces;
    bool withPano = false;
    friend bool prepareTemplate(int, const QString&, bool, PreparedTemplate&);
};

// Reads and checks the template (size, entity expansion, well-formed XML) and prepares it, reusing the last
// preparation while the template's content is unchanged. A template that cannot be used gives false, with a
// warning naming the template and the reason (the parser's error with its line).
bool prepareTemplate(int cardIndex, const QString& templatePath, bool overwriteAngles, PreparedTemplate& prepared);

// The warning of a template that gives no project: "Card <n>: no project, template not usable:", the template and why.
void warnTemplateUnusable(int cardIndex, const QString& templatePath, const QString& problem);
