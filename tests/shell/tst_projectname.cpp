/*
 * Feeds isSafeProjectName a table of names with the verdict expected for each; Qt Test runs names
 * once for every row that names_data adds.
 */
#include "projectname.h"

#include "testenv.h"

#include <QtTest>

class TestProjectName : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // No name at all is accepted, so a caller that needs one has to check for that itself.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("plain") << "Reef" << true;
        QTest::newRow("inner blanks and dots") << "Reef 2.1..x" << true;
        QTest::newRow("leading dot and blank") << " .Reef" << true;
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Récif Åsgard 珊瑚") << true;
        QTest::newRow("punctuation other systems allow") << "Reef#1 (a) [b] & c; d, e=f +g 'h' %i ~j" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("trailing dot") << "Reef." << false;
        QTest::newRow("trailing blank") << "Reef " << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("climbing") << "../up" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        // Each character becomes a row of its own, named after it, and stands inside the name: "<"
        // gives "Reef<1", so its place at the start or end cannot explain the refusal.
        for (const char* c : {"<", ">", ":", "\"", "|", "?", "*"})
            QTest::addRow("%s", c) << QString("Reef") + c + "1" << false;
        // The NUL is appended as a QChar because a string literal converted to QString would end
        // at it, leaving just "a".
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("line feed at the end") << "Reef\n" << false;
        QTest::newRow("U+001F") << QString("a") + QChar(0x1f) << false;
        QTest::newRow("U+007F") << QString("a") + QChar(0x7f) + "b" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isSafeProjectName(name), valid);
    }
};

MAROVEX_TEST_MAIN(TestProjectName)
#include "tst_projectname.moc"
