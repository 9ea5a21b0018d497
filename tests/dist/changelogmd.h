// The released versions in CHANGELOG.md as its headings and notes read, for the tests that check
// what the build made of it.
#pragma once

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

struct ChangelogRelease {
    QString version;
    QString date;
    int notes = 0;
};

inline QList<ChangelogRelease> releasesInChangelog()
{
    QList<ChangelogRelease> releases;
    QFile file(QStringLiteral(MAROVEX_SOURCE_DIR "/CHANGELOG.md"));
    if (!file.open(QIODevice::ReadOnly))
        return releases;
    const QRegularExpression heading(QStringLiteral(R"(^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})$)"));
    bool inRelease = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith("## ")) {
            const QRegularExpressionMatch match = heading.match(line);
            inRelease = match.hasMatch();
            if (inRelease)
                releases.append({match.captured(1), match.captured(2)});
        } else if (inRelease && line.startsWith("- ")) {
            ++releases.last().notes;
        }
    }
    return releases;
}
