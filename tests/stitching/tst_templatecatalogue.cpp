/*
 * Checks which files in the templates folder are listed as templates and which picture is chosen,
 * along with the log messages. Each run gets a new folder from init(), the tests fill it with
 * small files, and the results are compared by name, order and log output.
 */
#include "paths.h"
#include "stitchingtest.h"
#include "templatecatalogue.h"
#include "testenv.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

using stitchingtest::LogCapture;

class TestTemplateCatalogue : public QObject {
    Q_OBJECT

private:
    QScopedPointer<QTemporaryDir> root;
    QString templates() const { return root->filePath(QStringLiteral("templates")); }
    // Every file gets the same content whatever its suffix, so the tests depend on names and file
    // kinds alone.
    void touch(const QString& name) { QVERIFY(stitchingtest::writeAll(QDir(templates()).filePath(name), "<kava/>")); }

private slots:
    void init()
    {
        root.reset(new QTemporaryDir);
        QVERIFY(QDir().mkpath(templates()));
        clearPathCaches();
        templatesPath = templates();
    }

    void emptyOrMissingFolder_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("empty folder") << true;
        QTest::newRow("missing folder") << false;
    }

    void emptyOrMissingFolder()
    {
        QFETCH(bool, folderExists);
        // Keeps the "empty" folder from being literally empty: a file of another type must not
        // count as a template.
        touch("notes.txt");
        if (!folderExists)
            QVERIFY(QDir(templates()).removeRecursively());
        LogCapture log;
        QCOMPARE(listTemplates(), QVariantList());
        QCOMPARE(log.lines(QtWarningMsg), QStringList{"No templates found"});
        QCOMPARE(findTemplateJpg(), QString());
        // The single message comes from listTemplates(); finding no picture is silent.
        QCOMPARE(log.count(), 1);
    }

    void listsPlainKavaFilesInDescendingOrder()
    {
        for (const char* name : {"A.kava", "b.kava", "C.kava", "Rig.KAVA", "a.kava.kava", ".hidden.kava", "notes.txt",
                                 "2026-03-14 reef.kava", "preview.jpg"})
            touch(name);
        // A folder and a symbolic link with a matching suffix must both stay out of the list.
        QVERIFY(QDir(templates()).mkdir("old.kava"));
        QVERIFY(QFile::link(QDir(templates()).filePath("b.kava"), QDir(templates()).filePath("link.kava")));

        LogCapture log;
        const QVariantList catalogue = listTemplates();

        // Case-sensitive order, reversed: lower-case initials first, digits last.
        const QStringList names{"b.kava", "a.kava.kava", "Rig.KAVA", "C.kava", "A.kava", "2026-03-14 reef.kava"};
        // The suffix matches in any case, but only lower-case ".kava" is removed, so "Rig.KAVA"
        // keeps its full name. "a.kava.kava" loses both endings and becomes "a".
        const QStringList values{"b", "a", "Rig.KAVA", "C", "A", "2026-03-14 reef"};
        QCOMPARE(catalogue.size(), names.size());
        QStringList logged;
        for (int i = 0; i < names.size(); ++i) {
            const QJsonObject entry = catalogue.at(i).toJsonObject();
            QCOMPARE(entry.size(), 2);
            QCOMPARE(entry.value("key").toString(), QDir(templates()).absoluteFilePath(names.at(i)));
            QCOMPARE(entry.value("value").toString(), values.at(i));
            logged << QStringLiteral("Found template \"%1\"").arg(names.at(i));
        }
        QCOMPARE(log.lines(QtInfoMsg), logged);
        QCOMPARE(log.count(), names.size());
    }

    void firstPictureByCaseSensitiveName()
    {
        for (const char* name : {"preview2.jpg", "Preview1.jpg", "Z.JPG", "rig.kava"})
            touch(name);
        // Both "0.jpg" and the link "A.jpg" sort before "Preview1.jpg", so either would be
        // returned if folders or links were accepted.
        QVERIFY(QDir(templates()).mkdir("0.jpg"));
        QVERIFY(QFile::link(QDir(templates()).filePath("preview2.jpg"), QDir(templates()).filePath("A.jpg")));
        LogCapture log;
        // Upper case sorts before lower case, which puts "Preview1.jpg" ahead of "preview2.jpg".
        QCOMPARE(findTemplateJpg(), QDir(templates()).absoluteFilePath("Preview1.jpg"));
        QCOMPARE(log.count(), 0);
    }
};

MAROVEX_TEST_MAIN(TestTemplateCatalogue)
#include "tst_templatecatalogue.moc"
