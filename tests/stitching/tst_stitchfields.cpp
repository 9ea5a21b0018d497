/*
 * Runs table-driven checks on the text a user types into the camera angle and offset fields. Each
 * check pairs a _data slot, which fills a table, with a slot of the same name that Qt Test calls
 * once per row and that fetches the columns by name. The tables follow a typed text through its
 * stages: the validator judges its form, stitchFieldProblem gives an empty string or a full
 * message, and stitchFieldText gives the text to show. No state is shared between rows, so they
 * can be added or reordered freely.
 */
#include "stitchfields.h"

#include <QtTest>

// The rules of the stitch settings dialog's angle and offset fields, which the dialog binds to.
class TestStitchFields : public QObject {
    Q_OBJECT

private slots:
    void problem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem"); // empty: taken
        // The %1 is filled with the text exactly as typed, so 90.5 must come back as "not 90.5."
        // and not rounded.
        const QString pitch = "Camera 1 Pitch takes -90° to 90°, not %1.";
        QTest::newRow("pitch 999") << "Camera1Pitch"
                                   << "999" << pitch.arg("999");
        // Both bounds belong to the range: 90 and -90 are taken, while 90.5 is refused. A check
        // that cut the number to an integer first would wrongly let 90.5 through as 90.
        QTest::newRow("pitch 90") << "Camera1Pitch"
                                  << "90"
                                  << "";
        QTest::newRow("pitch -90") << "Camera1Pitch"
                                   << "-90"
                                   << "";
        QTest::newRow("pitch 90.5") << "Camera1Pitch"
                                    << "90.5" << pitch.arg("90.5");
        QTest::newRow("pitch -91") << "Camera1Pitch"
                                   << "-91" << pitch.arg("-91");
        QTest::newRow("yaw 180") << "Camera2Yaw"
                                 << "180"
                                 << "";
        QTest::newRow("yaw -180") << "Camera2Yaw"
                                  << "-180"
                                  << "";
        QTest::newRow("yaw -120") << "Camera3Yaw"
                                  << "-120"
                                  << "";
        QTest::newRow("yaw -0") << "Camera3Yaw"
                                << "-0"
                                << "";
        QTest::newRow("yaw 181") << "Camera2Yaw"
                                 << "181"
                                 << "Camera 2 Yaw takes -180° to 180°, not 181.";
        QTest::newRow("roll -90") << "Camera2Roll"
                                  << "-90"
                                  << "";
        // A leading plus and a trailing .0 are allowed forms, and the value equals the upper bound
        // of 180, so this row covers both the form and the inclusive limit.
        QTest::newRow("roll +180.0") << "Camera2Roll"
                                     << "+180.0"
                                     << "";
        QTest::newRow("roll -180.01") << "Camera3Roll"
                                      << "-180.01"
                                      << "Camera 3 Roll takes -180° to 180°, not -180.01.";
        QTest::newRow("offset x -20") << "Camera1OffsetX"
                                      << "-20"
                                      << "";
        // A number may start with its decimal point; this is read as 0.5.
        QTest::newRow("offset x .5") << "Camera1OffsetX"
                                     << ".5"
                                     << "";
        QTest::newRow("offset x 2000") << "Camera1OffsetX"
                                       << "2000"
                                       << "";
        QTest::newRow("offset x 2001") << "Camera1OffsetX"
                                       << "2001"
                                       << "Camera 1 Offset X takes -2000 px to 2000 px, not 2001.";
        QTest::newRow("offset y 1500") << "Camera2OffsetY"
                                       << "1500"
                                       << "";
        QTest::newRow("offset y -1501") << "Camera2OffsetY"
                                        << "-1501"
                                        << "Camera 2 Offset Y takes -1500 px to 1500 px, not -1501.";
        // Text of the wrong form gets this message, which shows the accepted form, instead of the
        // "not %1" message for numbers out of range.
        const QString number = "Camera 1 Yaw takes a number from -180° to 180°, such as -120 or 0.5.";
        QTest::newRow("empty") << "Camera1Yaw"
                               << "" << number;
        QTest::newRow("letters") << "Camera1Yaw"
                                 << "abc" << number;
        // 1e2 would be 100, well inside -180 to 180, so only its form can be the cause of the
        // refusal.
        QTest::newRow("exponent") << "Camera1Yaw"
                                  << "1e2" << number;
        QTest::newRow("comma") << "Camera1Yaw"
                               << "0,5" << number;
        // The leading blank is not trimmed away: 5 itself would be in range.
        QTest::newRow("blank") << "Camera1Yaw"
                               << " 5" << number;
        QTest::newRow("minus alone") << "Camera1Yaw"
                                     << "-" << number;
        // The text 0 lies within every range tested here, so the refusal must come from the key.
        // The message repeats the raw key, as an unknown key has no display name.
        QTest::newRow("not a field") << "Camera4Yaw"
                                     << "0"
                                     << "Camera4Yaw is not a camera's angle or offset.";
    }
    void problem()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        // The whole message is compared, so a change of wording, unit or degree sign in the rules
        // has to be made in the table as well.
        QCOMPARE(stitchFieldProblem(key, text), problem);
    }

    void range_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("yaw") << "Camera1Yaw"
                             << "Camera 1 Yaw"
                             << "°"
                             << "-180° to 180°";
        QTest::newRow("pitch") << "Camera2Pitch"
                               << "Camera 2 Pitch"
                               << "°"
                               << "-90° to 90°";
        QTest::newRow("roll") << "Camera3Roll"
                              << "Camera 3 Roll"
                              << "°"
                              << "-180° to 180°";
        QTest::newRow("offset x") << "Camera3OffsetX"
                                  << "Camera 3 Offset X"
                                  << "px"
                                  << "-2000 px to 2000 px";
        QTest::newRow("offset y") << "Camera1OffsetY"
                                  << "Camera 1 Offset Y"
                                  << "px"
                                  << "-1500 px to 1500 px";
        // A key that is no stitch field gives empty strings for name, unit and range alike.
        QTest::newRow("other key") << "Serialnumber"
                                   << ""
                                   << ""
                                   << "";
    }
    void range()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        StitchFieldRules rules;
        QCOMPARE(rules.name(key), name);
        QCOMPARE(rules.unit(key), unit);
        QCOMPARE(rules.rangeText(key), text);
    }

    // What may be typed: only what can become a number; the range is refused afterwards, with its reason.
    void numberForm_data()
    {
        QTest::addColumn<QString>("text");
        // The validator state travels as a plain int, so the enum needs no metatype of its own;
        // numberForm() casts its result to match.
        QTest::addColumn<int>("state");
        QTest::newRow("-8.5") << "-8.5" << int(QValidator::Acceptable);
        // 999 is acceptable here although problem() refuses it for a pitch: the validator sees no
        // key and so cannot know a range.
        QTest::newRow("999") << "999" << int(QValidator::Acceptable);
        // Intermediate means the text may still grow into a number, as "-" does into "-8.5". Were
        // it Invalid, a line edit would block the minus sign and no negative value could be typed.
        QTest::newRow("minus") << "-" << int(QValidator::Intermediate);
        QTest::newRow("empty") << "" << int(QValidator::Intermediate);
        QTest::newRow("letter") << "-8a" << int(QValidator::Invalid);
        QTest::newRow("exponent") << "1e2" << int(QValidator::Invalid);
    }
    void numberForm()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        StitchFieldRules rules;
        // validate() takes the text and the cursor position by non-const reference, so both must
        // be variables and not literals.
        int position = 0;
        QCOMPARE(int(rules.numberForm()->validate(text, position)), state);
    }

    // Any spelling of negative zero is shown as a plain 0, while other texts come back unchanged.
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("-0") << "-0"
                            << "0";
        QTest::newRow("-0.0") << "-0.0"
                              << "0";
        QTest::newRow("-.0") << "-.0"
                             << "0";
        QTest::newRow("0") << "0"
                           << "0";
        // The minus goes only when the value is zero; dropping it by looking at the first digit
        // would turn -0.5 into 0.5.
        QTest::newRow("-0.5 kept") << "-0.5"
                                   << "-0.5";
        QTest::newRow("-120 kept") << "-120"
                                   << "-120";
        QTest::newRow("-00 as 0") << "-00"
                                  << "0";
        QTest::newRow("not a number kept") << "-abc"
                                           << "-abc";
    }
    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(stitchFieldText(text), shown);
    }
};

// No application object is created, so a slot added here must not depend on an event loop.
QTEST_APPLESS_MAIN(TestStitchFields)
#include "tst_stitchfields.moc"
