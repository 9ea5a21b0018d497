// The stitch settings dialog's "Download" against a small calibration service
// on 127.0.0.1, with the real application controller and INI file.
#include "../views/windowscene.h"
#include "paths.h"
#include "stitchfields.h"
#include "testenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every request with one canned reply and keeps the request lines.
class CalibrationService : public QObject {
    Q_OBJECT
public:
    // Sent as the body of each answer. It must be set before the first request arrives, because it
    // is read at the moment of answering.
    QByteArray reply;
    // The first line of each complete request, in order of arrival, so a test can check the exact
    // path sent as well as how many requests were made.
    QList<QByteArray> requestLines;

    bool listen()
    {
        connect(&server, &QTcpServer::newConnection, this, &CalibrationService::accept);
        // No port is given, so the system picks a free one. url() is therefore only meaningful
        // after this has succeeded.
        return server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the loop takes them until
        // nextPendingConnection() returns null.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    // Runs on each readyRead. A request may arrive in pieces, so the bytes are gathered per socket
    // and nothing is answered until the blank line that ends the head has come.
    void answer(QTcpSocket* socket)
    {
        // A reference into the hash: operator[] adds an empty entry for a new socket, and the
        // reference is no longer valid once the entry is removed below.
        QByteArray& request = pending[socket];
        request += socket->readAll();
        if (request.size() > 64 * 1024) { // a test service: no more than a request's head
            socket->abort();
            return;
        }
        if (!request.contains("\r\n\r\n"))
            return;
        // left() makes a copy of the request line, so it must be taken before the entry is
        // removed.
        requestLines << request.left(request.indexOf("\r\n"));
        pending.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
        // Closes only after the bytes still waiting have been written, so the reply is not cut
        // off.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> pending;
};

// The stand-in service program, slowed down or stuck as its arguments say.
class StandInService {
public:
    explicit StandInService(const QStringList& arguments)
    {
        process.start(QStringLiteral(MAROVEX_BIN_DIR "/marovex360-calibservice"), arguments);
    }
    // Ends the program in steps: its standard input is closed, it gets up to 5 seconds to finish
    // by itself, and then it is killed. The last wait lets a killed process really end before the
    // QProcess is destroyed.
    ~StandInService()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    // The address from its READY line; empty when it did not start.
    QString waitForUrl()
    {
        // Waits for a whole line, since output may arrive in parts. The 10 seconds apply to each
        // wait; the loop also ends when the program exits or never started.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^READY (http://127\\.0\\.0\\.1:\\d+)\n$"))
                .match(QString::fromLatin1(process.readLine()));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    QProcess process;
};

// Leaves the INI file with the service address alone, so nothing an earlier test saved is left in
// it. The callers do this before they load the scene.
void useService(const QString& url)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.clear();
    settings.setValue("CalibrationServiceUrl", url);
    settings.sync();
}

QString iniValue(const QString& key)
{
    return QSettings(getIniFilePath(), QSettings::IniFormat).value(key).toString();
}

// The angles and offsets are JSON strings, while RadiansAngles is a JSON boolean that the success
// row expects to find in the INI file as "1".
const QByteArray fullCalibration =
    R"({"success": true, "message": "Calibration of MX-0042 loaded.", "data": {"RadiansAngles": true,
    "Camera1Yaw": "0.01", "Camera1Pitch": "0.02", "Camera1Roll": "-1.57", "Camera2Yaw": "2.09", "Camera2Pitch": "0",
    "Camera2Roll": "-1.56", "Camera3Yaw": "-2.1", "Camera3Pitch": "0.01", "Camera3Roll": "-1.58",
    "Camera1OffsetX": "-21", "Camera1OffsetY": "1", "Camera2OffsetX": "-19", "Camera2OffsetY": "0",
    "Camera3OffsetX": "-20.5", "Camera3OffsetY": "-1"}})";

} // namespace

// Each test writes the service address to the INI file, loads the scene, opens the stitch dialog,
// types a serial number and clicks Download. It then compares the message shown and the INI file
// with what that service's behaviour should lead to.
class WindowCalibrationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WindowScene::prepareProcess(); }

    void download_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("serial");
        // The path the service must have been asked for; empty means that no request may reach it.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("saved");

        const QString base = QStringLiteral("/api/v1/marovex360/calibration/");
        const QString unreadable = QStringLiteral("Could not read the calibration service's reply.");
        QTest::newRow("success") << fullCalibration << "MX-0042" << base + "MX-0042"
                                 << "Calibration of MX-0042 loaded." << true;
        QTest::newRow("refused") << QByteArray(R"({"success": false, "message": "Unknown serial number."})")
                                 << "MX-9999" << base + "MX-9999"
                                 << "Unknown serial number." << false;
        // The service still sends status 200 and a JSON content type here, so only the body shows
        // that the reply is unusable.
        QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>") << "MX-0042" << base + "MX-0042"
                                  << unreadable << false;
        // What is typed stays one path segment: it cannot reach another path or add a query.
        QTest::newRow("slash and question mark")
            << QByteArray(R"({"success": false, "message": "Unknown serial number."})") << "MX/../admin?x=1#y"
            << base + "MX%2F..%2Fadmin%3Fx%3D1%23y"
            << "Unknown serial number." << false;
        // The blank becomes %20 and the percent sign itself %25, so "MX 42%" is sent as
        // "MX%2042%25".
        QTest::newRow("blank and percent") << QByteArray(R"({"success": false, "message": "Unknown serial number."})")
                                           << "MX 42%" << base + "MX%2042%25"
                                           << "Unknown serial number." << false;
        // A dot segment would be dropped from the path: it is refused before any request.
        QTest::newRow("dot segment") << QByteArray() << ".." << QString() << "Please enter a valid serial number."
                                     << false;
    }

    void download()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, serial);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(bool, saved);

        // The service lives in the test's own thread, so it answers only while that thread
        // processes events.
        CalibrationService service;
        service.reply = reply;
        QVERIFY(service.listen());
        {
            QSettings settings(getIniFilePath(), QSettings::IniFormat);
            settings.clear();
            settings.setValue("CalibrationServiceUrl", service.url());
            settings.sync();
        }

        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.click("changeStitchButton"));
        QVERIFY(scene.waitForValue("stitchDialog", "opened", true));
        // Taken after the dialog has opened and before the download, so a later difference can
        // only come from the download.
        const QString yawBefore = iniValue("Camera1Yaw");
        scene.set("serialText", "text", serial);
        QVERIFY(scene.click("downloadButton"));
        // The message marks the end of the attempt, whether or not a request was sent, so the
        // checks below wait for it.
        QVERIFY(scene.waitForValue("messagePopup", "visible", true));
        QCOMPARE(scene.value("messageText", "text").toString(), message);
        if (path.isEmpty()) {
            QVERIFY(service.requestLines.isEmpty());
        } else {
            QCOMPARE(service.requestLines.size(), 1);
            QCOMPARE(QString::fromLatin1(service.requestLines.first()), "GET " + path + " HTTP/1.1");
        }

        if (saved) {
            QCOMPARE(iniValue("Serialnumber"), serial);
            QCOMPARE(iniValue("RadiansAngles"), "1");
            // The reply has no such key: a successful download is expected to switch this setting
            // on as well.
            QCOMPARE(iniValue("OverwriteAngles"), "1");
            QCOMPARE(iniValue("Camera1Yaw"), "0.01");
            QCOMPARE(iniValue("Camera3OffsetX"), "-20.5");
            QCOMPARE(scene.value("Camera2RollText", "text").toString(), "-1.56");
            QVERIFY(scene.value("radiansCheck", "checked").toBool());
        } else {
            QCOMPARE(iniValue("Camera1Yaw"), yawBefore);
            // The file was cleared at the start, so this also shows that a serial number that was
            // only typed is not saved.
            QCOMPARE(iniValue("Serialnumber"), "000000");
            QCOMPARE(scene.value("Camera1YawText", "text").toString(), stitchFieldText(yawBefore)); // "-0" shows as "0"
        }
    }

    // A service that answers late or never: the request ends at its time limit with a message, and
    // an answer after that, or after Cancel, is dropped: nothing of it is saved.
    void slowOrStuckService_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("limitMs"); // 0: the dialog's own limit
        QTest::addColumn<bool>("cancel");
        QTest::newRow("never answers") << QStringList{"--no-reply"} << 500 << false;
        // The limit ends the request after about 500 ms and the answer is due at about 1500 ms.
        // The 1500 ms wait after the message therefore reaches past it, to about 2000 ms.
        QTest::newRow("answers after the limit") << QStringList{"--reply-delay", "1500"} << 500 << false;
        // With the dialog's own limit left in place, it is Cancel that ends the request. The
        // answer is due after 800 ms, within the 1500 ms wait that follows.
        QTest::newRow("answers after Cancel") << QStringList{"--reply-delay", "800"} << 0 << true;
    }

    void slowOrStuckService()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, limitMs);
        QFETCH(bool, cancel);
        StandInService service(arguments);
        const QString url = service.waitForUrl();
        QVERIFY(!url.isEmpty());
        useService(url);

        WindowScene scene;
        QVERIFY(scene.load());
        // A shorter limit than the 15 seconds, so the test need not wait them; the message within
        // 5 seconds below shows that it took.
        if (limitMs > 0)
            scene.set("stitchDialog", "calibrationTimeoutMs", limitMs);
        QVERIFY(scene.click("changeStitchButton"));
        QVERIFY(scene.waitForValue("stitchDialog", "opened", true));
        const QString yawBefore = iniValue("Camera1Yaw");
        scene.set("serialText", "text", "360001"); // the serial the service knows
        QVERIFY(scene.click("downloadButton"));
        // The button is disabled while a request is running, so a second one cannot be started;
        // after the time limit it must be enabled again.
        QVERIFY(!scene.value("downloadButton", "enabled").toBool());
        if (cancel) {
            QVERIFY(scene.click("cancelStitchButton"));
            QVERIFY(scene.waitForValue("stitchDialog", "visible", false));
            QTest::qWait(1500); // the answer has come by now
            QVERIFY(!scene.value("messagePopup", "visible").toBool());
        } else {
            QVERIFY(scene.waitForValue("messagePopup", "visible", true, 5000));
            QCOMPARE(scene.value("messageText", "text").toString(), "Could not read the calibration service's reply.");
            QCOMPARE(scene.value("messageTitle", "text").toString(), "Error");
            QVERIFY(scene.value("downloadButton", "enabled").toBool());
            QTest::qWait(1500); // a late answer has come by now
            // The same text as before the wait: the late answer has not replaced the message.
            QCOMPARE(scene.value("messageText", "text").toString(), "Could not read the calibration service's reply.");
            QCOMPARE(scene.value("Camera1YawText", "text").toString(), stitchFieldText(yawBefore)); // "-0" shows as "0"
        }
        // Holds for all rows: neither the time limit nor Cancel may leave anything of the
        // calibration in the file.
        QCOMPARE(iniValue("Camera1Yaw"), yawBefore);
        QCOMPARE(iniValue("Serialnumber"), "000000");
    }

    void unreachableService()
    {
        quint16 closedPort = 0;
        {
            // Listening for a moment yields a port number that was free. The probe closes at the
            // end of the block, so nothing of the test listens there when the dialog connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        {
            QSettings settings(getIniFilePath(), QSettings::IniFormat);
            settings.clear();
            settings.setValue("CalibrationServiceUrl", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
            settings.sync();
        }
        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.click("changeStitchButton"));
        QVERIFY(scene.waitForValue("stitchDialog", "opened", true));
        scene.set("serialText", "text", "MX-0042");
        QVERIFY(scene.click("downloadButton"));
        QVERIFY(scene.waitForValue("messagePopup", "visible", true));
        // A failed connection is reported with the same text as a reply that cannot be read.
        QCOMPARE(scene.value("messageText", "text").toString(), "Could not read the calibration service's reply.");
        QCOMPARE(iniValue("Serialnumber"), "000000");
    }
};

MAROVEX_GUI_TEST_MAIN(WindowCalibrationTest)

#include "tst_windowcalibration.moc"
