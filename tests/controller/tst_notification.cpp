// Desktop notifications at a job's end, received by a notification service of the test's own on a private
// session bus (dbus-daemon), as a desktop's would receive them.
#include "../views/windowscene.h"
#include "paths.h"
#include "pmvxcomms.h"
#include "simulator.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

namespace {

struct Notification {
    QString appName, icon, summary, body;
    QVariantMap hints;
};

// The service's side of org.freedesktop.Notifications: every Notify call, in order.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received;

public slots:
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        received.append({appName, icon, summary, body, hints});
        return uint(received.size());
    }
};

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class NotificationTest : public QObject {
    Q_OBJECT
    QProcess bus;
    NotificationService service;
    QTemporaryDir work;

    // A copy job on three small cards through the window, to its end.
    void copyThroughWindow(WindowScene& scene, const QString& target)
    {
        for (int card = 1; card <= 3; ++card) {
            const QString root = work.filePath(QStringLiteral("card%1").arg(card));
            QVERIFY(writeFile(root + "/DCIM/CLIP0001.MOV", "video"));
            QVERIFY(writeFile(root + "/DCIM/IMG_0002.JPG", "photo"));
            scene.call("addSourceFolder", {card, root});
        }
        scene.set("destinationFilesText", "text", target);
        QVERIFY(scene.click("copyFilesButton"));
        QVERIFY(scene.waitForValue("copyFilesButton", "visible", true));
        QVERIFY(scene.waitFor([&] { return scene.controller.runningJobs() == 0; }));
    }

    // The user is in another application's window.
    void makeAnotherWindowActive()
    {
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QWindow other;

private slots:
    void initTestCase()
    {
        WindowScene::prepareProcess();
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY2(bus.waitForStarted(), "dbus-daemon did not start");
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), "service");
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
        QVERIFY(connection.registerService("org.freedesktop.Notifications"));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus("service");
        bus.terminate();
        bus.waitForFinished();
    }

    void init() { service.received.clear(); }

    // Only a window that is not the active one notifies; the bus keeps the order of one connection's messages,
    // so the inactive job's notification coming first means the active one sent none.
    void copyJobEnds()
    {
        const QString target = work.filePath("target");
        {
            WindowScene scene;
            QVERIFY(scene.load());
            scene.window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(scene.window));
            copyThroughWindow(scene, work.filePath("seen"));
        }
        {
            WindowScene scene;
            QVERIFY(scene.load());
            makeAnotherWindowActive();
            QVERIFY(!scene.window->isActive());
            copyThroughWindow(scene, target);
        }
        QTRY_COMPARE(service.received.size(), 1);
        const Notification& notification = service.received[0];
        QCOMPARE(notification.summary, QString("Copy finished: 3 cards, 6 files, 0 not copied."));
        QCOMPARE(notification.body, target);
        QCOMPARE(notification.appName, QCoreApplication::applicationName());
        QCOMPARE(notification.icon, QString("marovex360"));
    }

    // The summary follows the download's outcome: a controller that could not even count its datasets is no empty
    // one.
    void downloadEnds_data()
    {
        QTest::addColumn<QStringList>("controller");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body"); // the last report, %1 the folder
        QTest::newRow("written") << QStringList{"--generate", "60"} << "Download finished."
                                 << "Wrote 58 records to 2 files in %1";
        QTest::newRow("nothing to download") << QStringList{} << "Download finished."
                                             << "No records available.";
        QTest::newRow("silent controller")
            << QStringList{"--generate", "60", "--fault", "silent=ALL"} << "Download failed."
            << "No records available.";
    }

    void downloadEnds()
    {
        QFETCH(QStringList, controller);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        PMVXComms::setDefaultReadTimeouts(100, 200);
        const auto timeouts = qScopeGuard([] { PMVXComms::setDefaultReadTimeouts(2000, 10000); });
        Simulator rig(controller);
        QVERIFY(rig.start());
        {
            QSettings settings(getIniFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("SerialPorts"), rig.device());
        }
        const QString target = work.filePath("data");
        QVERIFY(QDir().mkpath(target));
        WindowScene scene;
        QVERIFY(scene.load());
        makeAnotherWindowActive();
        QVERIFY(scene.showTab(1));
        scene.set("devicesComboData", "currentIndex", 0);
        scene.set("destinationDataText", "text", target);
        QVERIFY(scene.click("copyDataButton"));
        QTRY_COMPARE_WITH_TIMEOUT(service.received.size(), 1, 60000);
        QCOMPARE(service.received[0].summary, summary);
        QCOMPARE(service.received[0].body, body.arg(target));
    }
};

MAROVEX_GUI_TEST_MAIN(NotificationTest)

#include "tst_notification.moc"
