// The name rule that picks a volume for each card, shared by the card lists and `cards`.
#include "drives.h"

#include "testenv.h"

#include <QJsonObject>

// Feeds lists of volumes to the free function selectCards and compares the card number given to
// each volume, in list order, where 0 means the volume stands for no card.
class TestCardSelection : public QObject {
    Q_OBJECT
private slots:
    void selectCards_data()
    {
        QTest::addColumn<QStringList>("entries"); // "path|label"
        QTest::addColumn<QVector<int>>("cards");
        QTest::newRow("one card each, any order")
            << QStringList{"/media/360_03|360_03", "/media/360_01|360_01", "/media/360_02|360_02"}
            << QVector<int>{3, 1, 2};
        QTest::newRow("360 and the digit from the label") << QStringList{"/media/sdb|RIG360 CAM2"} << QVector<int>{2};
        QTest::newRow("360 in the path, digit in the label") << QStringList{"/mnt/360|cam3"} << QVector<int>{3};
        QTest::newRow("no 360") << QStringList{"/media/card1|CARD1", "/media/usb2|usb2"} << QVector<int>{0, 0};
        // The first name holds a 1 but ends in a letter; the second does end in a digit, but 4
        // selects no card, so both give 0.
        QTest::newRow("no digit at the end")
            << QStringList{"/media/360_1a|360_1a", "/media/360_04|360_04"} << QVector<int>{0, 0};
        // Both paths end in 1: the later entry keeps card 1 and the earlier one drops to 0, so
        // list order matters.
        QTest::newRow("the last of two for one card")
            << QStringList{"/media/a360_1|a", "/media/b360_1|b"} << QVector<int>{0, 1};
        QTest::newRow("path ending in 1 before label ending in 2")
            << QStringList{"/media/360_1|360_2"} << QVector<int>{1};
    }

    void selectCards()
    {
        QFETCH(QStringList, entries);
        QFETCH(QVector<int>, cards);
        QVariantList drives;
        for (const QString& entry : entries) {
            // Each drive is a JSON object inside a QVariant, the form listDrives() returns.
            drives << QVariant(QJsonObject{{"key", entry.section('|', 0, 0)}, {"value", entry.section('|', 1)}});
        }
        // The leading :: is needed because this slot's own name hides the free function.
        QCOMPARE(::selectCards(drives), cards);
    }
};

MAROVEX_TEST_MAIN(TestCardSelection)
#include "tst_cardselection.moc"
