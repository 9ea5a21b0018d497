#include "cardsources.h"
#include "controllerports.h"
#include "testenv.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// The controller's queries as the lists ask them, answering what a test sets.
class ScriptedController : public QObject {
    Q_OBJECT
public:
    QVariantList drives;
    QVariantList devices;
    QVariantList templates;
    QStringList ports; // every setPort argument, in order

public slots:
    QVariantList getDrives() { return drives; }
    QVariantList getDevices() { return devices; }
    QVariantList getTemplates() { return templates; }
    void setPort(const QVariant& port) { ports.append(port.toString()); }
};

namespace {

// A mounted volume as the controller lists it: its root path under /media/user and its label.
QVariant drive(const QString& label)
{
    return QJsonObject{{"key", "/media/user/" + label}, {"value", label}};
}

QVariantList drives(const QStringList& labels)
{
    QVariantList list;
    for (const QString& label : labels)
        list.append(drive(label));
    return list;
}

QVariant device(const QString& name, const QString& serial, const QString& manufacturer)
{
    return QJsonObject{{"name", name}, {"serial", serial}, {"manufacturer", manufacturer}};
}

QList<int> indices(const CardSources& sources)
{
    return {sources.cardIndex(1), sources.cardIndex(2), sources.cardIndex(3)};
}

QStringList values(const EntryList& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.data(list.index(i), EntryList::ValueRole).toString());
    return texts;
}

} // namespace

class TestCardSources : public QObject {
    Q_OBJECT

private slots:
    // The name rule: for each card the last drive with "360" in its path or label that ends in the card's digit.
    void nameRule_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("in order") << QStringList{"360_01", "360_02", "360_03"} << QList<int>{0, 1, 2};
        QTest::newRow("any order") << QStringList{"360_03", "360_01", "OTHER", "360_02"} << QList<int>{1, 3, 0};
        QTest::newRow("later match wins") << QStringList{"360_01", "360_02", "REAR360_11"} << QList<int>{2, 1, -1};
        QTest::newRow("other digit") << QStringList{"360_04", "360_00", "CARD1"} << QList<int>{-1, -1, -1};
        QTest::newRow("none") << QStringList{} << QList<int>{-1, -1, -1};
    }

    void nameRule()
    {
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, expected);
        ScriptedController controller;
        controller.drives = drives(labels);
        CardSources sources;
        sources.setController(&controller);
        QSignalSpy counted(&sources, &CardSources::countChanged);
        sources.refresh();
        QCOMPARE(indices(sources), expected);
        QCOMPARE(sources.count(), labels.size());
        QCOMPARE(counted.count(), labels.isEmpty() ? 0 : 1);
        QStringList paths;
        for (int card = 0; card < 3; ++card)
            paths.append(expected[card] < 0 ? QString() : "/media/user/" + labels[expected[card]]);
        QCOMPARE(sources.cardPaths(), paths);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("label and path") << "/media/user/360_01"
                                        << "360_01"
                                        << "360_01 (/media/user/360_01)";
        QTest::newRow("no label") << "/media/user/360_01"
                                  << ""
                                  << "/media/user/360_01";
        QTest::newRow("label is the path") << "/mnt/card"
                                           << "/mnt/card"
                                           << "/mnt/card";
    }

    void labels()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        ScriptedController controller;
        controller.drives = {QVariantMap{{"key", path}, {"value", label}}};
        CardSources sources;
        sources.setController(&controller);
        sources.refresh();
        QCOMPARE(values(sources), QStringList{shown});
        QCOMPARE(sources.keyAt(0), path);
    }

    // A folder chosen for a card goes in front of every list and is that card's; the other cards keep their drives.
    void addFolder_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QStringList>("paths");
        // 360_01 and 360_03 are chosen by the rule for cards 1 and 3; card 2 has none, and gets the folder too.
        QTest::newRow("card 2") << 2 << QList<int>{1, 0, 2}
                                << QStringList{"/media/user/360_01", "/picked", "/media/user/360_03"};
        QTest::newRow("card 1") << 1 << QList<int>{0, 0, 2} << QStringList{"/picked", "/picked", "/media/user/360_03"};
        QTest::newRow("card 3") << 3 << QList<int>{1, 0, 0} << QStringList{"/media/user/360_01", "/picked", "/picked"};
    }

    void addFolder()
    {
        QFETCH(int, card);
        QFETCH(QList<int>, expected);
        QFETCH(QStringList, paths);
        ScriptedController controller;
        controller.drives = drives({"360_01", "360_03", "SPARE"});
        CardSources sources;
        sources.setController(&controller);
        sources.refresh();
        QSignalSpy selection(&sources, &CardSources::selectionChanged);
        sources.addFolder(card, QStringLiteral("/picked"));
        QCOMPARE(indices(sources), expected);
        QCOMPARE(sources.cardPaths(), paths);
        QCOMPARE(values(sources).first(), QStringLiteral("/picked"));
        QCOMPARE(sources.count(), 4);
        QVERIFY(sources.chosenByHand(card));
        QVERIFY(selection.count() > 0);
        // "Refresh Cards" starts over: the folder and the choice by hand go.
        sources.refresh();
        QCOMPARE(sources.count(), 3);
        QVERIFY(!sources.chosenByHand(card));
        QCOMPARE(indices(sources), (QList<int>{0, -1, 1}));
    }

    // The lists follow the mounts: folders added by hand stay in front, a card chosen by hand stays chosen while
    // its drive is there, a card in use keeps its drive, and a selected drive that goes is reported unless in use.
    void followMounts_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("choice"); // card and row chosen by hand, or empty
        QTest::addColumn<int>("folder");        // the card a folder is added for, 0 for none
        QTest::addColumn<QList<int>>("set");    // card and row set without the user, or empty
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QVariantList>("removed");
        const QStringList three{"360_01", "360_02", "360_03"};
        const QStringList oneAndThree{"360_01", "360_03"};
        QTest::newRow("a card appears") << oneAndThree << QList<int>{} << 0 << QList<int>{} << false << three
                                        << QList<int>{0, 1, 2} << QVariantList{};
        QTest::newRow("a card chosen by hand stays")
            << QStringList{"360_01", "SPARE", "360_03"} << QList<int>{2, 1} << 0 << QList<int>{} << false
            << QStringList{"360_01", "SPARE", "360_02", "360_03"} << QList<int>{0, 1, 3} << QVariantList{};
        QTest::newRow("a selected card goes") << three << QList<int>{} << 0 << QList<int>{} << false << oneAndThree
                                              << QList<int>{0, -1, 1} << QVariantList{2};
        QTest::newRow("a card chosen by hand goes")
            << QStringList{"360_01", "SPARE", "360_03"} << QList<int>{2, 1} << 0 << QList<int>{} << false << oneAndThree
            << QList<int>{0, -1, 1} << QVariantList{2};
        QTest::newRow("an unselected drive goes")
            << QStringList{"360_01", "SPARE", "360_02", "360_03"} << QList<int>{} << 0 << QList<int>{} << false << three
            << QList<int>{0, 1, 2} << QVariantList{};
        QTest::newRow("a card in use goes") << three << QList<int>{} << 0 << QList<int>{} << true << oneAndThree
                                            << QList<int>{0, -1, 1} << QVariantList{};
        QTest::newRow("a card appears while in use") << oneAndThree << QList<int>{} << 0 << QList<int>{2, 0} << true
                                                     << three << QList<int>{0, 0, 2} << QVariantList{};
        QTest::newRow("a folder added by hand stays") << oneAndThree << QList<int>{} << 2 << QList<int>{} << false
                                                      << three << QList<int>{1, 0, 3} << QVariantList{};
        QTest::newRow("a chosen card's drive comes back elsewhere")
            << QStringList{"SPARE", "360_01"} << QList<int>{1, 0} << 0 << QList<int>{} << false
            << QStringList{"360_01", "OTHER", "SPARE"} << QList<int>{2, -1, -1} << QVariantList{};
    }

    void followMounts()
    {
        QFETCH(QStringList, before);
        QFETCH(QList<int>, choice);
        QFETCH(int, folder);
        QFETCH(QList<int>, set);
        QFETCH(bool, busy);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, expected);
        QFETCH(QVariantList, removed);
        ScriptedController controller;
        controller.drives = drives(before);
        CardSources sources;
        sources.setController(&controller);
        sources.refresh();
        if (!choice.isEmpty()) {
            sources.setCardIndex(choice[0], choice[1]);
            sources.chooseByHand(choice[0]);
        }
        if (!set.isEmpty())
            sources.setCardIndex(set[0], set[1]);
        if (folder)
            sources.addFolder(folder, QStringLiteral("/picked"));
        controller.drives = drives(after);
        QCOMPARE(sources.followMounts({busy, busy, busy}), removed);
        QCOMPARE(indices(sources), expected);
        QCOMPARE(sources.count(), after.size() + (folder ? 1 : 0));
        if (folder)
            QCOMPARE(sources.keyAt(0), QStringLiteral("/picked"));
        // A card whose drive went is no longer chosen by hand: a drive that comes for it takes its place.
        for (int card = 1; card <= 3; ++card)
            QCOMPARE(sources.chosenByHand(card),
                     (!choice.isEmpty() && choice[0] == card && expected[card - 1] >= 0) || folder == card);
    }

    // The erase question names the cards that have a row, a volume by its label.
    void chosenCards()
    {
        ScriptedController controller;
        controller.drives = {drive("360_01"), QVariantMap{{"key", "/media/user/CARD"}, {"value", ""}}};
        CardSources sources;
        sources.setController(&controller);
        sources.refresh();
        sources.setCardIndex(3, 1);
        QCOMPARE(sources.chosenCards(),
                 (QVariantList{QVariantMap{{"number", 1}, {"path", "/media/user/360_01"}, {"label", "360_01"}},
                               QVariantMap{{"number", 3}, {"path", "/media/user/CARD"}, {"label", ""}}}));
        // A row beyond the list is none.
        sources.setCardIndex(1, 5);
        QCOMPARE(sources.cardIndex(1), -1);
        QCOMPARE(sources.cardPaths(), (QStringList{"", "", "/media/user/CARD"}));
    }

    // The automatic port: the first Marovex controller by its serial number, else the first FTDI adapter.
    void portChoice_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("rig before adapter")
            << QVariantList{device("ttyUSB0", "FT232R-FTDI-1", "FTDI"), device("pmvx", "MAROVEX-360-7", "Marovex")} << 1
            << "FT232R-FTDI-1 (FTDI)";
        QTest::newRow("first rig wins") << QVariantList{device("a", "MAROVEX-1", "M"), device("b", "MAROVEX-2", "M")}
                                        << 0 << "MAROVEX-1 (M)";
        QTest::newRow("adapter only") << QVariantList{device("modem", "X1", "Acme"),
                                                      device("ttyUSB3", "FTDI123", "FTDI")}
                                      << 1 << "X1 (Acme)";
        QTest::newRow("nothing known") << QVariantList{device("modem", "X1", "Acme")} << -1 << "X1 (Acme)";
        QTest::newRow("no device") << QVariantList{} << -1 << "";
        QTest::newRow("no description") << QVariantList{device("ttyACM0", "", ""), device("pmvx", "MAROVEX-3", "")} << 1
                                        << "ttyACM0";
        QTest::newRow("maker only") << QVariantList{device("ttyS0", "", "Acme")} << -1 << "ttyS0 (Acme)";
    }

    void portChoice()
    {
        QFETCH(QVariantList, devices);
        QFETCH(int, chosen);
        QFETCH(QString, firstLabel);
        ScriptedController controller;
        controller.devices = devices;
        ControllerPorts ports;
        ports.setController(&controller);
        ports.refresh();
        QCOMPARE(ports.automaticIndex(), chosen);
        QCOMPARE(ports.valueAt(0), firstLabel);
        QCOMPARE(ports.count(), devices.size());
        // Only a row's port is recorded as the one in use.
        QCOMPARE(ports.usePort(chosen), chosen < 0 ? QString() : EntryList::field(devices[chosen], "name"));
        QCOMPARE(controller.ports, chosen < 0 ? QStringList() : QStringList{EntryList::field(devices[chosen], "name")});
    }

    // A refresh that finds the controller gone tells that nothing is chosen any more.
    void portGone()
    {
        ScriptedController controller;
        controller.devices = {device("pmvx", "MAROVEX-9", "Marovex")};
        ControllerPorts ports;
        ports.setController(&controller);
        QSignalSpy changed(&ports, &ControllerPorts::automaticIndexChanged);
        ports.refresh();
        QCOMPARE(ports.automaticIndex(), 0);
        controller.devices.clear();
        ports.refresh();
        QCOMPARE(ports.automaticIndex(), -1);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ports.count(), 0);
    }

    // The ports listed again in another order, as many as before: what a binding on the keys shows follows them.
    void keysFollowTheList()
    {
        ScriptedController controller;
        controller.devices = {device("rig0", "MAROVEX-1", "Marovex"), device("rig1", "MAROVEX-2", "Marovex")};
        ControllerPorts ports;
        ports.setController(&controller);
        ports.refresh();
        QSignalSpy keys(&ports, &EntryList::keysChanged);
        std::swap(controller.devices[0], controller.devices[1]);
        ports.refresh();
        QCOMPARE(keys.count(), 1);
        QCOMPARE(ports.keys(), (QStringList{"rig1", "rig0"}));
    }

    // The catalogue's templates, a file chosen by hand in front until the next refresh.
    void templates()
    {
        ScriptedController controller;
        controller.templates = {QVariantMap{{"key", "/t/rig.kava"}, {"value", "rig"}}};
        TemplateList templates;
        templates.setController(&controller);
        templates.refresh();
        QCOMPARE(values(templates), QStringList{"rig"});
        templates.addFile(QStringLiteral("/mine/rig #1.kava"));
        QCOMPARE(values(templates), (QStringList{"/mine/rig #1.kava", "rig"}));
        QCOMPARE(templates.keyAt(1), QStringLiteral("/t/rig.kava"));
        templates.refresh();
        QCOMPARE(templates.count(), 1);
    }
};

MAROVEX_TEST_MAIN(TestCardSources)
#include "tst_cardsources.moc"
