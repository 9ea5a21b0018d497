// The profile view on the real application controller: a download from the simulated rig
// fills it and leaves a picture beside each CSV file, and "Open CSV..." shows files of
// earlier downloads and tells about files that are not.
#include "../views/windowscene.h"
#include "divefixture.h"
#include "diveperiod.h"
#include "paths.h"
#include "simulator.h"
#include "testenv.h"

#include <QDir>
#include <QMap>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace {

void useDevice(const QString& path)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SerialPorts"), path);
    settings.sync();
}

QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

class ProfileViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WindowScene::prepareProcess(); }

    void downloadShowsEveryPeriod()
    {
        Simulator rig({"--generate", "150"}); // a start record every 50 datasets: three logging periods
        QVERIFY(rig.start());
        useDevice(rig.device());
        QTemporaryDir target;

        WindowScene scene;
        QVERIFY(scene.load());
        QCOMPARE(scene.value("profilePeriodCombo", "count").toInt(), 0);
        QVERIFY(scene.downloadData(target.path(), "Reef"));
        QVERIFY2(scene.value("dataProgress", "text").toString().startsWith("Wrote 147 records to 3 files in "),
                 qPrintable(scene.value("dataProgress", "text").toString()));

        QDir folder(target.path());
        const QStringList csv = folder.entryList({"marovex360_Reef_*.csv"}, QDir::Files, QDir::Name);
        QCOMPARE(csv.size(), 3);
        QCOMPARE(folder.entryList({"*.svg"}, QDir::Files, QDir::Name),
                 QStringList({csv[0] + ".svg", csv[1] + ".svg", csv[2] + ".svg"}));
        // The periods in the order they were logged (three in one minute take numbered names).
        QMap<QDateTime, QString> summaryAt;
        for (const QString& name : csv) {
            const DiveCsvResult read = readDiveCsv(folder.filePath(name));
            QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
            QCOMPARE(read.period.samples.size(), 49);
            summaryAt.insert(read.period.start, read.period.summary());
            QSvgRenderer picture(folder.filePath(name + ".svg"));
            QVERIFY2(picture.isValid(), qPrintable(name));
        }
        const QStringList summaries = summaryAt.values();
        QCOMPARE(summaries.size(), 3);

        // The list holds the three periods in the order of the download, the first one charted.
        QVERIFY(scene.waitForValue("profilePeriodCombo", "count", 3));
        QCOMPARE(scene.value("profilePeriodCombo", "currentIndex").toInt(), 0);
        QCOMPARE(scene.value("profilePeriodCombo", "displayText").toString(), summaries[0]);
        QVERIFY(scene.value("profileChart", "visible").toBool());
        QCOMPARE(scene.value("profileChart", "axes").toMap().value("timeMax").toDouble(), 49.0);
        QCOMPARE(scene.value("profileChart", "marks").toList().size(), 7 + 4); // 'v' and 'p' events of the rig
        QVERIFY(!scene.value("messagePopup", "visible").toBool());
        scene.set("profilePeriodCombo", "currentIndex", 2);
        QCOMPARE(scene.value("profilePeriodCombo", "displayText").toString(), summaries[2]);
        QVERIFY(scene.value("profileChart", "hasChart").toBool());
    }

    void openCsv_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file of ours") << "marovex360_20200503-153000.csv" << diveCsvText(diveDatasets(20, 8.0)) << "";
        QTest::newRow("another program's") << "log export.csv" << QByteArray("Time,Depth\r\n0,0\r\n60,8.5\r\n")
                                           << "Not a data file of this application: log export.csv";
        QTest::newRow("an empty file") << "empty.csv" << QByteArray()
                                       << "Not a data file of this application: empty.csv";
    }

    void openCsv()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString earlier = folder.filePath("marovex360_20200503-140700.csv");
        QVERIFY(writeFile(earlier, diveCsvText(diveDatasets(60, 20.0))));
        const QString chosen = folder.filePath(name);
        QVERIFY(writeFile(chosen, content));

        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(1));
        // What the dialog hands over when a file is chosen, first one of ours, then the file of the row.
        scene.call("openCsvFiles", {QStringList{fileUrl(earlier)}});
        QVERIFY(scene.waitForValue("profilePeriodCombo", "count", 1));
        const QString shown = scene.value("profilePeriodCombo", "displayText").toString();
        scene.call("openCsvFiles", {QStringList{fileUrl(chosen)}});
        if (message.isEmpty()) {
            QVERIFY(
                scene.waitFor([&] { return scene.value("profilePeriodCombo", "displayText").toString() != shown; }));
            QCOMPARE(scene.value("profilePeriodCombo", "displayText").toString(), readDiveCsv(chosen).period.summary());
            QVERIFY(!scene.value("messagePopup", "visible").toBool());
        } else {
            QVERIFY(scene.waitForValue("messagePopup", "visible", true));
            QCOMPARE(scene.value("messageText", "text").toString(), message);
            // Nothing else happens: the view still shows what it showed.
            QCOMPARE(scene.value("profilePeriodCombo", "count").toInt(), 1);
            QCOMPARE(scene.value("profilePeriodCombo", "displayText").toString(), shown);
        }
        // Opening never writes a picture.
        QCOMPARE(QDir(folder.path()).entryList({"*.svg"}, QDir::Files), QStringList());
    }
};

MAROVEX_GUI_TEST_MAIN(ProfileViewTest)

#include "tst_profileview.moc"
