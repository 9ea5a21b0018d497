// The demo launcher sets up a whole simulated rig and must leave nothing behind:
// no mount, no process and no folder, however it ends.

#include "appcontroller.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include "paths.h"

namespace {

const QString launcher = QStringLiteral(MAROVEX_BIN_DIR "/marovex360-demo");

// Processes that carry the demo's profile in their environment.
QStringList processesOf(const QString& root)
{
    const QByteArray marker = "HOME=" + QFile::encodeName(root) + "/home";
    QStringList found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool isPid = false;
        it.fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QFile environ(dir + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if (variables.contains(marker)) {
            QFile cmdline(dir + QStringLiteral("/cmdline"));
            cmdline.open(QIODevice::ReadOnly);
            found << it.fileName() + QLatin1Char(' ') + QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        }
    }
    return found;
}

QStringList mountsIn(const QString& mountinfo, const QString& needle)
{
    QFile file(mountinfo);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains(needle.toUtf8()))
            lines << QString::fromUtf8(line);
    return lines;
}

// Child mode: started by the launcher in place of the application, it looks at
// the demo through the application's own code and writes what it saw as JSON.
int demoChild(int argc, char** argv)
{
    // As at the application's start, the paths are resolved before the application object exists.
    getIniFilePath();
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    AppController controller;
    QJsonObject seen;
    QJsonArray drives;
    for (const QVariant& entry : controller.getDrives())
        drives.append(entry.toJsonObject());
    seen["drives"] = drives;
    QJsonArray templates;
    for (const QVariant& entry : controller.getTemplates())
        templates.append(entry.toJsonObject());
    seen["templates"] = templates;
    QJsonArray devices;
    for (const QVariant& entry : controller.getDevices())
        devices.append(entry.toJsonObject());
    seen["devices"] = devices;
    seen["serial"] = controller.getSettings().value("Serialnumber").toString();
    seen["destination"] = controller.getMoviesLocation().toString();
    seen["home"] = QDir::homePath();

    // The calibration service the profile names answers the profile's serial.
    const QString url = QSettings(getIniFilePath(), QSettings::IniFormat).value("CalibrationServiceUrl").toString();
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(url + "/api/v1/marovex360/calibration/" + seen["serial"].toString())));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    seen["calibration"] = QJsonDocument::fromJson(reply->readAll()).object();

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(QJsonDocument(seen).toJson());
    return 0;
}
const testenv::ChildEntry childEntry(demoChild);

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;

    QProcessEnvironment launcherEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert(testenv::childMarker, "1");
        return env;
    }

    // A shell ignores Ctrl-C in what it starts in the background, and a script cannot
    // trap a signal ignored at its start; the launcher gets it back as from a terminal.
    void startLauncher(QProcess& demo, const QStringList& arguments) const
    {
        demo.setProcessEnvironment(launcherEnvironment());
        demo.start("env", QStringList{"--default-signal=INT", launcher} + arguments);
    }

    // What the launcher reports once it is ready: its throwaway folder, and how it
    // made the cards ("namespace", "mounted" or "folders").
    struct Ready {
        QString root;
        QString cardMode;
        QStringList cards() const
        {
            const QString base = cardMode == "namespace" ? QString("/media") : root + "/home/Desktop";
            return {base + "/360_01", base + "/360_02", base + "/360_03"};
        }
    };

    static Ready waitReady(QProcess& demo)
    {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("READY ") && clock.elapsed() < 30000) {
            if (!demo.waitForReadyRead(1000) && demo.state() != QProcess::Running)
                break;
            out += demo.readAllStandardOutput();
        }
        while (!out.endsWith('\n') && demo.waitForReadyRead(1000))
            out += demo.readAllStandardOutput();
        Ready ready;
        for (const QString& line : QString::fromLocal8Bit(out).split('\n')) {
            if (line.startsWith("CARDS "))
                ready.cardMode = line.mid(6);
            else if (line.startsWith("READY "))
                ready.root = line.mid(6);
        }
        if (ready.root.isEmpty())
            qWarning() << "launcher said" << out << demo.readAllStandardError();
        else
            qInfo() << "cards:" << ready.cardMode;
        return ready;
    }

    static void verifyNothingLeft(const QString& root)
    {
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(root).isEmpty(), 5000);
        QVERIFY2(!QFileInfo::exists(root), qPrintable(root));
        QVERIFY(mountsIn("/proc/self/mountinfo", root).isEmpty());
        QVERIFY(mountsIn("/proc/self/mountinfo", "marovex360-demo").isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY2(QFileInfo(launcher).isExecutable(), qPrintable(launcher));
    }

    // Set-up without a window, then every way the launcher can be ended.
    void endsCleanly_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("status");
        QTest::newRow("standard input ends") << "stdin" << 0;
        QTest::newRow("SIGTERM") << "TERM" << 143;
        QTest::newRow("SIGINT (Ctrl-C)") << "INT" << 130;
    }
    void endsCleanly()
    {
        QFETCH(QString, ending);
        QFETCH(int, status);
        QProcess demo;
        startLauncher(demo, {"--no-window"});
        const Ready ready = waitReady(demo);
        const QString root = ready.root;
        QVERIFY(!root.isEmpty());

        // What the application is given while the demo runs.
        const QString link = root + "/run/MAROVEX360-simulated-rig";
        QVERIFY(QFileInfo::exists(link));
        QVERIFY(QFileInfo(root + "/app/utilities/bootloader").isExecutable());
        QVERIFY(QFileInfo(root + "/app/marovex360").isExecutable());
        const QStringList processes = processesOf(root);
        QVERIFY2(processes.join('\n').contains("pmvxsim"), qPrintable(processes.join('\n')));
        QVERIFY2(processes.join('\n').contains("marovex360-calibservice"), qPrintable(processes.join('\n')));
        const QString mountinfo = QString("/proc/%1/mountinfo").arg(demo.processId());
        if (ready.cardMode == "namespace") {
            QCOMPARE(mountsIn(mountinfo, " /media/360_0").size(), 3);
            // The card mounts live in the demo's own namespace only.
            QVERIFY(mountsIn("/proc/self/mountinfo", " /media/360_0").isEmpty());
        } else if (ready.cardMode == "mounted") {
            QCOMPARE(mountsIn("/proc/self/mountinfo", root + "/home/Desktop/360_0").size(), 3);
        } else {
            QCOMPARE(ready.cardMode, QString("folders"));
            QVERIFY(mountsIn(mountinfo, "360_0").isEmpty());
        }
        for (const QString& card : ready.cards()) {
            const QString take = QString("/proc/%1/root%2/DCIM/100MEDIA/MVX_0001.MOV").arg(demo.processId()).arg(card);
            QVERIFY2(QFileInfo::exists(take), qPrintable(take));
        }

        if (ending == "stdin")
            demo.closeWriteChannel();
        else
            ::kill(pid_t(demo.processId()), ending == "TERM" ? SIGTERM : SIGINT);
        QVERIFY(demo.waitForFinished(20000));
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.exitCode(), status);
        verifyNothingLeft(root);
    }

    // Killed outright, the launcher cannot tidy up, but nothing of the rig lives on:
    // the stand-ins lose their input and the card mounts their namespace.
    void killedOutrightLeavesNoProcessOrMount()
    {
        QProcess demo;
        startLauncher(demo, {"--no-window"});
        const Ready ready = waitReady(demo);
        const QString root = ready.root;
        QVERIFY(!root.isEmpty());
        demo.kill();
        QVERIFY(demo.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(root).isEmpty(), 5000);
        if (ready.cardMode == "mounted") {
            // Without a namespace of its own the mounts stay; tidy up after the test.
            for (const QString& card : ready.cards())
                QProcess::execute("umount", {card});
        } else {
            QVERIFY(mountsIn("/proc/self/mountinfo", "360_0").isEmpty());
        }
        QVERIFY(QDir(root).removeRecursively());
    }

    // The launcher starts "the application" (here this test in child mode) in the
    // demo's profile, and tears everything down when it exits.
    void applicationSeesTheDemo()
    {
        const QString report = tmp.filePath("seen.json");
        QProcess demo;
        startLauncher(demo, {"--app", QCoreApplication::applicationFilePath(), "--", testenv::childArgument, report});
        const Ready ready = waitReady(demo);
        const QString root = ready.root;
        QVERIFY(!root.isEmpty());
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);
        verifyNothingLeft(root);

        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(seen["home"].toString(), root + "/home");
        QCOMPARE(seen["destination"].toString(), root + "/home/Videos");
        QCOMPARE(seen["serial"].toString(), QString("360001"));

        // The window selects a card by "360" and its last digit.
        QStringList cardKeys;
        for (const QJsonValue drive : seen["drives"].toArray())
            if (drive["key"].toString().contains("360_0"))
                cardKeys << drive["key"].toString();
        if (ready.cardMode != "folders")
            QCOMPARE(cardKeys, ready.cards());

        const QJsonArray templates = seen["templates"].toArray();
        QCOMPARE(templates.size(), 1);
        QCOMPARE(templates[0]["value"].toString(), QString("Marovex 360 demo rig"));

        bool simulatedRig = false;
        for (const QJsonValue device : seen["devices"].toArray())
            simulatedRig |= device["serial"].toString() == "MAROVEX360-simulated-rig" &&
                            device["name"].toString() == root + "/run/MAROVEX360-simulated-rig";
        QVERIFY2(simulatedRig, QJsonDocument(seen["devices"].toArray()).toJson().constData());

        const QJsonObject calibration = seen["calibration"].toObject();
        QCOMPARE(calibration["success"].toBool(), true);
        QCOMPARE(calibration["data"].toObject().size(), 16);
    }
};

MAROVEX_TEST_MAIN(TestDemo)
#include "tst_demo.moc"
