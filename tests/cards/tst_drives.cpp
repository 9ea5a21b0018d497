#include "drives.h"
#include "mountguard.h"
#include "testenv.h"

#include <QJsonObject>

#include <unistd.h>

namespace {

QStringList keys(const QVariantList& entries)
{
    QStringList result;
    for (const QVariant& entry : entries)
        result << entry.toJsonObject().value(QStringLiteral("key")).toString();
    return result;
}

} // namespace

class TestDrives : public QObject {
    Q_OBJECT

private slots:
    void refusedVolumes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("start-up volume") << "/";
        QTest::newRow("missing path") << "/no/such/volume/here";
    }

    void refusedVolumes()
    {
        QFETCH(QString, path);
        QVERIFY(driveEntries({QStorageInfo(path)}).isEmpty());
    }

    void startupVolumeNeverListed() { QVERIFY(!keys(listDrives()).contains(QStringLiteral("/"))); }

    // A card this test mounts is listed here and seen nowhere else: neither by what started the test nor by the
    // other tests it starts, whose listings would take it for one of theirs.
    void cardMountedHereStaysHere()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card(QStringLiteral("360_01"));
        QVERIFY2(card.mountTmpfs(QStringLiteral("1m")), qPrintable(card.lastError()));
        QVERIFY(keys(listDrives()).contains(card.mountPoint()));
        QFile outside(QStringLiteral("/proc/%1/mountinfo").arg(::getppid()));
        QVERIFY(outside.open(QIODevice::ReadOnly));
        const QByteArray point = ' ' + QFile::encodeName(card.mountPoint()) + ' ';
        QVERIFY2(!outside.readAll().contains(point), "the card is mounted where the test was started too");
    }

    // A writable card is listed under its root path; a write-protected one is not.
    void mountedCards()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard writable, protectedCard, ext4Card;
        QVERIFY2(writable.mountTmpfs(QStringLiteral("1m")), qPrintable(writable.lastError()));
        QVERIFY2(ext4Card.mountExt4(8), qPrintable(ext4Card.lastError()));
        QVERIFY2(protectedCard.mountTmpfs(QStringLiteral("1m")), qPrintable(protectedCard.lastError()));
        QVERIFY2(protectedCard.remountReadOnly(), qPrintable(protectedCard.lastError()));

        const QVariantList entries = listDrives();
        const QStringList listed = keys(entries);
        QVERIFY(listed.contains(writable.mountPoint()));
        QVERIFY(listed.contains(ext4Card.mountPoint()));
        QVERIFY(!listed.contains(protectedCard.mountPoint()));

        // Without a label the display name is the root path.
        const QJsonObject entry = entries.at(listed.indexOf(writable.mountPoint())).toJsonObject();
        QCOMPARE(entry.keys(), QStringList({"key", "value"}));
        QCOMPARE(entry.value("value").toString(), writable.mountPoint());
        QCOMPARE(entries.at(0).userType(), int(QMetaType::QJsonObject));

        writable.unmount();
        QVERIFY(!keys(listDrives()).contains(writable.mountPoint()));
    }

    // A volume with cards mounted inside it (as /media holds them) is not offered; the cards are.
    void volumeHoldingCards()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard media;
        QVERIFY2(media.mountTmpfs(QStringLiteral("1m")), qPrintable(media.lastError()));
        const QString card = media.filePath(QStringLiteral("360_01"));
        QVERIFY(QDir().mkpath(card));
        QVERIFY(mounttest::run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", card}));
        struct Unmount {
            QString point;
            ~Unmount() { mounttest::run(QStringLiteral("umount"), {point}); }
        } unmountCard{card};

        const QStringList listed = keys(listDrives());
        QVERIFY(listed.contains(card));
        QVERIFY(!listed.contains(media.mountPoint()));
        // Only the volumes listed with it count: alone, the outer volume is offered like any other.
        QVERIFY(keys(driveEntries({QStorageInfo(media.mountPoint())})).contains(media.mountPoint()));
    }
};

MAROVEX_TEST_MAIN(TestDrives)
#include "tst_drives.moc"
