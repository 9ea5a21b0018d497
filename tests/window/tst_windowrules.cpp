/*
 * Checks the texts WindowRules returns for project names, camera angles and the camera clock
 * offset, where an empty string stands for no problem. A table-driven test fetches by name the
 * columns its _data method fills, and Qt Test runs it once for each row. The angle rows become a
 * settings map through stitchSettings(), and the expected warning is one shared constant. The last
 * test asks the same rules through a QML engine, which needs the window types registered before
 * the component is loaded.
 */
#include "testenv.h"
#include "windowrules.h"
#include "windowtypes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// Compared character by character, in the table and in the QML test. cameraAngles() also uses it
// to tell which rows expect a warning.
const QString angleWarning = QStringLiteral(
    "Camera angles are not set: all three cameras face the same way. Use Change to set them, or download the "
    "calibration.");

// Keys count cameras from 1 while the list counts from 0: {"0", "120", "-120"} gives Camera1Yaw
// "0", Camera2Yaw "120" and Camera3Yaw "-120". The yaws stay text, so blanks and "-0" reach the
// rules as written.
QVariantMap stitchSettings(const QString& overwrite, const QStringList& yaws)
{
    QVariantMap settings{{"OverwriteAngles", overwrite}};
    for (int camera = 1; camera <= yaws.size(); ++camera)
        settings.insert(QStringLiteral("Camera%1Yaw").arg(camera), yaws[camera - 1]);
    return settings;
}

} // namespace

class TestWindowRules : public QObject {
    Q_OBJECT

private slots:
    void projectName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "Reef survey 2" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("colon") << "Reef:1" << false;
        QTest::newRow("question mark") << "Reef?" << false;
        QTest::newRow("trailing dot") << "Reef." << false;
        QTest::newRow("trailing blank") << "Reef " << false;
        QTest::newRow("tab") << "Reef\tsurvey" << false;
        QTest::newRow("slash") << "a/b" << false;
        // DEL lies above the printable ASCII characters, so a test for codes below 0x20 alone
        // would let it through.
        QTest::newRow("DEL") << QString("a") + QChar(0x7f) << false;
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Récif 珊瑚") << true;
    }

    // The field's hint is the job's own rule: a name the copy job would refuse is never shown as usable.
    void projectName()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        // Written out here, not taken from projectNameRule(), so that a changed wording fails the
        // first comparison.
        const QString rule =
            QStringLiteral("No / \\ < > : \" | ? * or control characters, and no dot or blank at the end.");
        QCOMPARE(WindowRules::projectNameRule(), rule);
        QCOMPARE(WindowRules::projectNameProblem(name),
                 usable ? QString() : QStringLiteral("This name cannot be used. ") + rule);
    }

    void cameraAngles_data()
    {
        QTest::addColumn<QString>("overwrite");
        QTest::addColumn<QStringList>("yaws");
        QTest::addColumn<QString>("text");
        const QString overwritten = QStringLiteral("Overwrite camera angles in template.");
        QTest::newRow("fresh profile") << "1" << QStringList{"-0", "-0", "-0"} << angleWarning;
        // Three spellings of zero must count as equal, so comparing the yaws as text is not
        // enough.
        QTest::newRow("zero written two ways") << "1" << QStringList{"0", "-0", "0.0"} << angleWarning;
        QTest::newRow("all 120") << "1" << QStringList{"120", "120", "120"} << angleWarning;
        QTest::newRow("blanks around") << "1" << QStringList{" 120", "120 ", "120"} << angleWarning;
        QTest::newRow("rig geometry") << "1" << QStringList{"0", "120", "-120"} << overwritten;
        // Two equal yaws are no reason to warn; it takes all three.
        QTest::newRow("two equal") << "1" << QStringList{"0", "0", "-120"} << overwritten;
        // An empty yaw must not be read as 0, or this row would look like three equal zeros and
        // warn.
        QTest::newRow("a yaw blank") << "1" << QStringList{"", "0", "0"} << overwritten;
        // The yaws are equal here too, but with OverwriteAngles "0" they are not used, so no
        // warning is due.
        QTest::newRow("template angles") << "0" << QStringList{"-0", "-0", "-0"}
                                         << QStringLiteral("Use camera angles from template.");
    }

    void cameraAngles()
    {
        QFETCH(QString, overwrite);
        QFETCH(QStringList, yaws);
        QFETCH(QString, text);
        const QVariantMap settings = stitchSettings(overwrite, yaws);
        QCOMPARE(WindowRules::cameraAnglesText(settings), text);
        // The two functions must agree: the warning is the same text where the angles are unset,
        // and empty in the other rows.
        QCOMPARE(WindowRules::cameraAngleWarning(settings), text == angleWarning ? text : QString());
    }

    // The field's hint is the sensor match's own rule for an offset given outright; empty lets the match find it.
    void clockOffset_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks only") << "  " << true;
        QTest::newRow("behind") << "12" << true;
        QTest::newRow("ahead, blanks around") << " -3600 " << true;
        QTest::newRow("plus sign") << "+5" << true;
        // 20 * 366 * 86400 = 632448000, the last offset accepted; the next row is one second
        // beyond it on the negative side.
        QTest::newRow("twenty years") << "632448000" << true;
        QTest::newRow("beyond twenty years") << "-632448001" << false;
        // The value is only 12, so it is the number of digits that gets this refused.
        QTest::newRow("eleven digits") << "00000000012" << false;
        QTest::newRow("unit") << "12 s" << false;
        QTest::newRow("fraction") << "1.5" << false;
        QTest::newRow("sign alone") << "-" << false;
    }

    void clockOffset()
    {
        QFETCH(QString, offset);
        QFETCH(bool, usable);
        QCOMPARE(WindowRules::clockOffsetProblem(offset),
                 usable ? QString()
                        : QStringLiteral("The camera clock offset is a whole number of seconds, the cameras behind "
                                         "the controller (negative: ahead), or empty to find it."));
    }

    // QML reaches the rules by the module's singleton, with the settings as the window holds them (a JS object).
    void reachedFromQml()
    {
        // Must come before setData(), because the import of Marovex.Window is resolved when the
        // component is compiled.
        registerWindowTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport Marovex.Window 1.0\nQtObject {\n"
                          "  property string angles: WindowRules.cameraAngleWarning({ OverwriteAngles: \"1\", "
                          "Camera1Yaw: \"0\", Camera2Yaw: \"-0\", Camera3Yaw: \"0\" })\n"
                          "  property string name: WindowRules.projectNameProblem(\"Reef?\")\n"
                          "  property string rule: WindowRules.projectNameRule\n}\n",
                          QUrl());
        // The caller owns what create() returns. Declared after the engine, the object is
        // destroyed before it.
        const std::unique_ptr<QObject> object(component.create());
        // create() gives null when the QML does not load; the error string then tells why.
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("angles").toString(), angleWarning);
        QCOMPARE(object->property("name").toString(), WindowRules::projectNameProblem(QStringLiteral("Reef?")));
        QCOMPARE(object->property("rule").toString(), WindowRules::projectNameRule());
    }
};

MAROVEX_TEST_MAIN(TestWindowRules)
#include "tst_windowrules.moc"
