/*
 * Checks reading and writing the stitch settings in an INI file, converting their angles to
 * radians, and the warning about unset camera angles. Before each test, and each data row, init()
 * supplies a new directory and points the global INI path into it, so no stored value carries
 * over. The conversion and warning tests use maps built in memory, and the table of defaults
 * serves both as the expected file content and as conversion input.
 */
#include "paths.h"
#include "stitchsettings.h"
#include "testenv.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>

class TestStitchSettings : public QObject {
    Q_OBJECT

private:
    // Resetting the pointer deletes the previous directory with its content; the last one goes
    // with the test object.
    QScopedPointer<QTemporaryDir> dir;
    QString ini() const { return dir->filePath(QStringLiteral("Marovex360.ini")); }

    // The 21 expected defaults: six general ones and five for each of three cameras. They are all
    // text, so "-0" and "0" are different values here.
    static const QList<QPair<QString, QString>>& defaults()
    {
        static const QList<QPair<QString, QString>> table{
            {"Serialnumber", "000000"}, {"OverwriteAngles", "1"},      {"RadiansAngles", "0"},
            {"EnableAutoScale", "0"},   {"EnableHighDpiScaling", "1"}, {"EnableScaleFactor", "1"},
            {"Camera1Pitch", "0"},      {"Camera1Roll", "-90"},        {"Camera1Yaw", "-0"},
            {"Camera1OffsetX", "-20"},  {"Camera1OffsetY", "0"},       {"Camera2Pitch", "0"},
            {"Camera2Roll", "-90"},     {"Camera2Yaw", "-0"},          {"Camera2OffsetX", "-20"},
            {"Camera2OffsetY", "0"},    {"Camera3Pitch", "0"},         {"Camera3Roll", "-90"},
            {"Camera3Yaw", "-0"},       {"Camera3OffsetX", "-20"},     {"Camera3OffsetY", "0"},
        };
        return table;
    }

private slots:
    void init()
    {
        dir.reset(new QTemporaryDir);
        clearPathCaches();
        // Must follow the reset of dir, since ini() builds the path from the current directory.
        iniFilePath = ini();
    }

    void firstStartFillsDefaultsAndKeepsWhatStartUpWrote()
    {
        {
            // What start-up writes before the window first asks for the settings.
            QSettings startUp(ini(), QSettings::IniFormat);
            // The inner block matters: the QSettings destructor writes pending changes to disk
            // before the settings are read below.
            startUp.setValue("AppVersion", "1.8.0");
            startUp.setValue("AppName", "Marovex360");
            startUp.setValue("EnableAutoScale", "1");
            startUp.setValue("EnableScaleFactor", "0");
        }
        const QVariantMap settings = readStitchSettings();

        QVariantMap wanted{{"AppVersion", "1.8.0"}, {"AppName", "Marovex360"}};
        for (const auto& entry : defaults())
            wanted.insert(entry.first, entry.second);
        // Inserted after the defaults so that the start-up values replace them: "1" over "0" here,
        // and "0" over "1" in the next line.
        wanted.insert("EnableAutoScale", "1");
        wanted.insert("EnableScaleFactor", "0");
        QCOMPARE(settings, wanted);
        // Types are checked separately, so a number or bool that merely looks the same as the text
        // does not pass.
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            QVERIFY2(it.value().userType() == QMetaType::QString, qPrintable(it.key()));

        // The defaults are on disk, not only in this call's memory.
        QSettings onDisk(ini(), QSettings::IniFormat);
        // 23 keys are expected: the 21 defaults plus AppVersion and AppName. The two scale
        // switches from start-up are already among the defaults.
        QCOMPARE(onDisk.allKeys().size(), wanted.size());
        QCOMPARE(onDisk.value("Camera1Yaw").toString(), QStringLiteral("-0"));
        QCOMPARE(onDisk.value("Camera3OffsetX").toString(), QStringLiteral("-20"));
    }

    void presentValuesWinOverDefaults()
    {
        {
            QSettings user(ini(), QSettings::IniFormat);
            // An empty string counts as a present value, so the default "-0" must not replace it,
            // neither in the returned map nor in the file.
            user.setValue("Camera1Yaw", "");
            user.setValue("Camera2Roll", "-87.5");
            user.setValue("OverwriteAngles", "0");
        }
        const QVariantMap settings = readStitchSettings();
        QCOMPARE(settings.value("Camera1Yaw"), QVariant(QString("")));
        QCOMPARE(settings.value("Camera2Roll"), QVariant(QString("-87.5")));
        QCOMPARE(settings.value("OverwriteAngles"), QVariant(QString("0")));
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).value("Camera1Yaw"), QVariant(QString("")));
    }

    void updateWritesOnlyTheMapsKeys()
    {
        // This first read also fills the file with the defaults, which the update below must leave
        // in place.
        const QVariantMap before = readStitchSettings();
        {
            QSettings other(ini(), QSettings::IniFormat);
            // Written after the map was read, so an update that rewrote the file from earlier
            // values would lose this key.
            other.setValue("ScaleFactor", "1.25");
        }
        writeStitchSettings({{"Camera2Yaw", "119.5"}, {"Serialnumber", "M360-0042"}});

        QVariantMap wanted = before;
        wanted.insert("Camera2Yaw", "119.5");
        wanted.insert("Serialnumber", "M360-0042");
        wanted.insert("ScaleFactor", "1.25");
        QCOMPARE(readStitchSettings(), wanted);
    }

    void radiansSwitch_data()
    {
        QTest::addColumn<QVariant>("radians");
        QTest::addColumn<bool>("converts");
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("true") << QVariant("true") << true;
        QTest::newRow("TRUE") << QVariant("TRUE") << true;
        QTest::newRow("0") << QVariant("0") << false;
        QTest::newRow("false") << QVariant("false") << false;
        QTest::newRow("empty") << QVariant("") << false;
        // An invalid QVariant stands for an absent key, which must act like "0".
        QTest::newRow("missing") << QVariant() << false;
    }

    void radiansSwitch()
    {
        QFETCH(QVariant, radians);
        QFETCH(bool, converts);
        QVariantMap settings;
        for (const auto& entry : defaults())
            settings.insert(entry.first, entry.second);
        // The defaults already hold "0" for this key; without the removal the "missing" row would
        // never test an absent key.
        settings.remove("RadiansAngles");
        if (radians.isValid())
            settings.insert("RadiansAngles", radians);
        const QVariantMap original = settings;

        const QVariantMap result = stitchSettingsToRadians(settings);
        // The conversion must return a new map and leave its argument untouched.
        QCOMPARE(settings, original);
        if (!converts) {
            QCOMPARE(result, original);
            return;
        }
        QCOMPARE(result.size(), original.size());
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            // Nine of the 21 keys are angles, recognised by their ending. Only their type is
            // checked here; radiansValues() checks the numbers.
            const bool angle = it.key().endsWith("Yaw") || it.key().endsWith("Pitch") || it.key().endsWith("Roll");
            if (angle)
                QCOMPARE(it.value().userType(), int(QMetaType::Float));
            else
                QCOMPARE(it.value(), original.value(it.key())); // offsets, switches and serial stay text
        }
    }

    void radiansValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("degrees"); // invalid: the key is missing
        QTest::addColumn<float>("radians");
        // Expected values are degrees times pi / 180 in single precision: -90 gives -1.5707964.
        QTest::newRow("-90") << "Camera1Roll" << QVariant("-90") << -1.5707964f;
        QTest::newRow("120") << "Camera2Yaw" << QVariant("120") << 2.0943952f;
        QTest::newRow("45") << "Camera3Pitch" << QVariant("45") << 0.7853982f;
        QTest::newRow("1") << "Camera1Pitch" << QVariant("1") << 0.017453292f;
        QTest::newRow("-0") << "Camera1Yaw" << QVariant("-0") << -0.0f;
        // Text that is not a number converts to zero and does not fall back to the camera's usual
        // angle.
        QTest::newRow("letters") << "Camera2Yaw" << QVariant("abc") << 0.0f;
        // A missing angle falls back to the rig geometry: -120 degrees for this yaw, 120 for
        // camera 2, and -90 for a roll. This differs from the "-0" that the INI defaults hold for
        // the yaws.
        QTest::newRow("missing Camera3Yaw") << "Camera3Yaw" << QVariant() << -2.0943952f;
        QTest::newRow("missing Camera2Yaw") << "Camera2Yaw" << QVariant() << 2.0943952f;
        QTest::newRow("missing Camera1Roll") << "Camera1Roll" << QVariant() << -1.5707964f;
    }

    void radiansValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, degrees);
        QFETCH(float, radians);
        QVariantMap settings{{"RadiansAngles", "1"}, {"Camera1OffsetX", "-20"}};
        if (degrees.isValid())
            settings.insert(key, degrees);
        const QVariant value = stitchSettingsToRadians(settings).value(key);
        QCOMPARE(value.userType(), int(QMetaType::Float));
        // Exactly the single-precision product, sign of zero included.
        QCOMPARE(QByteArray::number(value.toFloat(), 'a', 20).constData(),
                 QByteArray::number(radians, 'a', 20).constData());
        // Needed because -0.0f == 0.0f is true; the sign bit tells the "-0" row from the "letters"
        // row.
        QCOMPARE(std::signbit(value.toFloat()), std::signbit(radians));
        QCOMPARE(stitchSettingsToRadians(settings).value("Camera1OffsetX"), QVariant("-20"));
    }

    // Three equal yaws while the template's angles are overwritten cannot describe the rig.
    void cameraAngleWarning_data()
    {
        QTest::addColumn<QString>("overwrite");
        QTest::addColumn<QStringList>("yaws");
        QTest::addColumn<bool>("warned");
        QTest::newRow("fresh profile") << "1" << QStringList{"-0", "-0", "-0"} << true;
        // The yaws are compared as numbers, so three different spellings of zero still count as
        // equal.
        QTest::newRow("zero written two ways") << "1" << QStringList{"0", "-0", "0.0"} << true;
        QTest::newRow("rig geometry") << "1" << QStringList{"0", "120", "-120"} << false;
        QTest::newRow("two equal") << "1" << QStringList{"0", "0", "-120"} << false;
        // With overwriting off the yaws are not used, so equal ones give no warning.
        QTest::newRow("template angles") << "0" << QStringList{"-0", "-0", "-0"} << false;
        // Equal text is not enough: yaws that cannot be parsed do not count as facing the same
        // way.
        QTest::newRow("not numbers") << "1" << QStringList{"abc", "abc", "abc"} << false;
    }

    void cameraAngleWarning()
    {
        QFETCH(QString, overwrite);
        QFETCH(QStringList, yaws);
        QFETCH(bool, warned);
        QVariantMap settings{{"OverwriteAngles", overwrite}};
        // Cameras are numbered from 1 and the list from 0, so Camera3Yaw takes yaws[2].
        for (int camera = 1; camera <= 3; ++camera)
            settings.insert(QStringLiteral("Camera%1Yaw").arg(camera), yaws[camera - 1]);
        // The leading :: is required, because inside the class the plain name finds this test
        // method and hides the free function.
        QCOMPARE(::cameraAngleWarning(settings),
                 warned ? QString("Camera angles are not set: all three cameras face the same way. Use Change to set "
                                  "them, or download the calibration.")
                        : QString());
    }
};

MAROVEX_TEST_MAIN(TestStitchSettings)
#include "tst_stitchsettings.moc"
