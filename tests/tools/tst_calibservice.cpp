// The stand-in calibration service, run as its own process and asked over HTTP.
#include "testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>

namespace {

const QString program = QStringLiteral(MAROVEX_BIN_DIR "/marovex360-calibservice");
// It ends in a slash, so a test appends the serial directly; used bare, it is the request without
// a serial.
const QByteArray calibrationPath = "/api/v1/marovex360/calibration/";

// One running service; its standard input stays open until it is stopped.
class Service {
public:
    // start() returns before the program is known to run. A program that fails to start shows up
    // only when a test waits for the READY line or for the exit.
    explicit Service(const QStringList& arguments = {}) { process.start(program, arguments); }
    ~Service()
    {
        // Closing standard input is the regular way to end the service, so that is tried first and
        // kill() comes only after five seconds. The second wait collects a killed process before
        // QProcess is destroyed; after a clean exit it returns at once.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    // The first line on standard output, once the service listens.
    QByteArray waitForReadyLine()
    {
        // The buffer is checked before waiting, because the line may already have arrived with an
        // earlier read. The ten seconds apply to each wait, not to the whole loop. If the process
        // exits or stays silent, the loop ends and readLine() returns whatever is there, possibly
        // nothing.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        return process.readLine();
    }

    // Waits for the READY line and keeps the address it announces.
    bool waitForReady()
    {
        const QByteArray line = waitForReadyLine();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^READY (http://127\\.0\\.0\\.1:(\\d+))\\n$")).match(line);
        if (!match.hasMatch()) {
            qWarning() << "no READY line:" << line << process.readAllStandardError();
            return false;
        }
        url = match.captured(1);
        port = match.captured(2).toUShort();
        // toUShort() gives 0 for a number above 65535, so an impossible port counts as not ready.
        return port != 0;
    }

    QProcess process;
    QString url;
    quint16 port = 0;
};

// The defaults mean "no usable answer": the status stays 0 when no HTTP response came, and json is
// empty when the body is not a JSON object.
struct HttpReply {
    int status = 0;
    QByteArray contentType;
    QJsonObject json;
};

// One key for the angle unit plus five for each of three cameras, 16 in all, such as "Camera1Yaw"
// and "Camera3OffsetY". They are in building order, not sorted, which matters when they are
// compared with the keys of a JSON object.
const QStringList calibrationKeys = [] {
    QStringList keys{QStringLiteral("RadiansAngles")};
    for (int camera = 1; camera <= 3; ++camera)
        for (const char* what : {"Yaw", "Pitch", "Roll", "OffsetX", "OffsetY"})
            keys << QStringLiteral("Camera%1%2").arg(camera).arg(QLatin1String(what));
    return keys;
}();

} // namespace

// Tests that only ask questions share two long-running services, one with the default serial and
// one whose serial contains a blank. Tests that need other options, a log of their own or the end
// of the process start a separate Service, so they cannot disturb the shared ones.
class CalibServiceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A missing binary is reported here with its path, instead of as a READY line that never
        // comes. When a check in this function fails, Qt Test runs none of the test functions, so
        // they may dereference both service pointers.
        QVERIFY2(QFile::exists(program), qPrintable(program));
        // The services listen on loopback, so requests must not be routed through a proxy
        // configured for the application.
        network.setProxy(QNetworkProxy::NoProxy);
        defaultService = std::make_unique<Service>();
        QVERIFY(defaultService->waitForReady());
        // The serial is one list element, so QProcess passes it as a single argument despite the
        // blank.
        blankService = std::make_unique<Service>(QStringList{"--serial", "360 001"});
        QVERIFY(blankService->waitForReady());
    }

    void cleanupTestCase()
    {
        // Resetting runs ~Service, which stops each process here and not when the test object is
        // destroyed. It also works on a null pointer, as left by a failed start.
        defaultService.reset();
        blankService.reset();
    }

    void replies_data()
    {
        QTest::addColumn<bool>("blankSerial");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");

        // An unknown serial is a valid question: it gets status 200 with success false. The 404
        // rows are those whose path does not have the expected form.
        const QString unknown = QStringLiteral("Unknown serial number %1.");
        const QString loaded = QStringLiteral("Calibration values for serial %1 loaded.");
        QTest::newRow("known serial") << false << QByteArray("GET") << calibrationPath + "360001" << 200 << true
                                      << loaded.arg("360001");
        QTest::newRow("query ignored") << false << QByteArray("GET") << calibrationPath + "360001?lang=en" << 200
                                       << true << loaded.arg("360001");
        QTest::newRow("unknown serial") << false << QByteArray("GET") << calibrationPath + "360002" << 200 << false
                                        << unknown.arg("360002");
        QTest::newRow("blank encoded, known")
            << true << QByteArray("GET") << calibrationPath + "360%20001" << 200 << true << loaded.arg("360 001");
        // The escapes spell "360 001" byte by byte, digits included, so the service has to see the
        // same serial as with only the blank encoded.
        QTest::newRow("every byte encoded") << true << QByteArray("GET") << calibrationPath + "%33%36%30%20%30%30%31"
                                            << 200 << true << loaded.arg("360 001");
        QTest::newRow("blank encoded, unknown")
            << false << QByteArray("GET") << calibrationPath + "360%20001" << 200 << false << unknown.arg("360 001");
        // A plus stands for a blank only in form-encoded data, not in a path, so this must not
        // match the serial "360 001".
        QTest::newRow("plus is no blank")
            << true << QByteArray("GET") << calibrationPath + "360+001" << 200 << false << unknown.arg("360+001");
        // The path has to be split into segments before it is decoded. Decoding first would turn
        // this into a second segment and give 404, as in the "360001/x" row.
        QTest::newRow("encoded slash stays in the serial")
            << false << QByteArray("GET") << calibrationPath + "360%2F001" << 200 << false << unknown.arg("360/001");
        QTest::newRow("no serial") << false << QByteArray("GET") << calibrationPath << 404 << false << "Not found.";
        QTest::newRow("second segment") << false << QByteArray("GET") << calibrationPath + "360001/x" << 404 << false
                                        << "Not found.";
        QTest::newRow("other path") << false << QByteArray("GET") << QByteArray("/api/v1/other/360001") << 404 << false
                                    << "Not found.";
        QTest::newRow("POST") << false << QByteArray("POST") << calibrationPath + "360001" << 405 << false
                              << "Method not allowed.";
        QTest::newRow("DELETE") << false << QByteArray("DELETE") << calibrationPath + "360001" << 405 << false
                                << "Method not allowed.";
    }

    void replies()
    {
        QFETCH(bool, blankSerial);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(QString, message);

        const Service& service = blankSerial ? *blankService : *defaultService;
        // The rows hold paths that are already percent-encoded, hence fromEncoded(). Strict mode
        // makes a malformed row an invalid URL instead of quietly correcting it.
        const HttpReply reply = request(QUrl::fromEncoded(service.url.toLatin1() + path, QUrl::StrictMode), method);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        // The fallback is true, so a missing or non-boolean "success" fails here when false is
        // expected. When true is expected it would slip through, which the isBool() check after it
        // prevents.
        QCOMPARE(reply.json.value("success").toBool(true), success);
        QVERIFY(reply.json.value("success").isBool());
        QCOMPARE(reply.json.value("message").toString(), message);
        // Error answers leave "data" out altogether, while an unknown serial answers 200 with
        // "data" present as an empty object.
        if (status != 200) {
            QVERIFY(!reply.json.contains("data"));
            return;
        }
        const QJsonObject data = reply.json.value("data").toObject();
        // toObject() also yields an empty object for a missing or wrongly typed value, so the type
        // needs a check of its own.
        QVERIFY(reply.json.value("data").isObject());
        if (!success) {
            QVERIFY(data.isEmpty());
            return;
        }
        // QJsonObject::keys() returns its keys sorted, so a sorted copy is compared. Equality also
        // rules out additional keys.
        QStringList expectedKeys = calibrationKeys;
        expectedKeys.sort();
        QCOMPARE(data.keys(), expectedKeys);
        for (const QString& key : calibrationKeys) {
            // The values are numbers written as JSON strings. A bare JSON number would fail too,
            // since toString() returns an empty string for it.
            bool number = false;
            data.value(key).toString().toDouble(&number);
            QVERIFY2(number, qPrintable(key));
        }
        QCOMPARE(data.value("RadiansAngles").toString(), QStringLiteral("0"));
    }

    // What a client library would not send: the status line of the answer.
    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");

        QTest::newRow("HTTP/1.0") << QByteArray("GET " + calibrationPath + "360001 HTTP/1.0\r\n\r\n")
                                  << QByteArray("HTTP/1.1 200 OK");
        // The request line takes 52 bytes, "X-Fill: " 8 and the closing line ends 4, so this head
        // has 16064 bytes, just below 16384. The next row reaches 20064.
        QTest::newRow("head just under the cap")
            << QByteArray("GET " + calibrationPath + "360001 HTTP/1.1\r\nX-Fill: " + QByteArray(16000, 'a') +
                          "\r\n\r\n")
            << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("head over 16 KB") << QByteArray("GET " + calibrationPath + "360001 HTTP/1.1\r\nX-Fill: " +
                                                       QByteArray(20000, 'a') + "\r\n\r\n")
                                         << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        // No line end ever comes, so the service must refuse by size while still reading and not
        // wait for a complete head.
        QTest::newRow("head never ends") << QByteArray(64 * 1024, 'x')
                                         << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.0\r\n\r\n")
                                         << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("bad length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400 Bad Request");
        // The body is far larger than the limit on the head, yet the answer is 405 and not 431:
        // only the head counts towards that limit.
        QTest::newRow("body after the head")
            << QByteArray("POST " + calibrationPath + "360001 HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" +
                          QByteArray(100000, 'b'))
            << QByteArray("HTTP/1.1 405 Method Not Allowed");
    }

    void rawRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, defaultService->port);
        QVERIFY(socket.waitForConnected(5000));
        // write() only queues the bytes; they go out during the waits below, as no event loop runs
        // here.
        socket.write(request);
        QByteArray answer;
        // The service closes after one answer.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        // The wait returns false when the connection closes, so bytes that came in with the close
        // are still in the buffer.
        answer += socket.readAll();
        QCOMPARE(answer.left(answer.indexOf("\r\n")), statusLine);
        QVERIFY(answer.contains("\r\nConnection: close\r\n"));
        // The 4 skips the blank line that ends the head. The announced length must equal the bytes
        // received after it, and error answers need a JSON object as their body too.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY(answer.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
        QVERIFY(QJsonDocument::fromJson(body).isObject());
    }

    // A slow service answers after its delay; a stuck one reads the request and keeps the
    // connection open without ever answering.
    void slowAndStuck_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("answers");
        QTest::newRow("reply delay") << QStringList{"--reply-delay", "600"} << true;
        QTest::newRow("no reply") << QStringList{"--no-reply"} << false;
    }

    void slowAndStuck()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answers);
        Service service(arguments);
        QVERIFY(service.waitForReady());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, service.port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET " + calibrationPath + "360001 HTTP/1.1\r\nHost: x\r\n\r\n");
        // 300 ms of silence is half of the 600 ms delay, so an answer that ignores the option is
        // caught. The state check after it makes sure the silence is not a closed connection.
        QVERIFY(!socket.waitForReadyRead(300));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QByteArray answer;
        // An answering service is read until it closes the connection. For the stuck one, the loop
        // ends after one second without data, with the socket still connected.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(answers ? 5000 : 1000))
            answer += socket.readAll();
        if (answers) {
            QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
            QVERIFY(answer.contains("\"success\":true"));
        } else {
            QVERIFY(answer.isEmpty());
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        }
    }

    void requestsAreLogged()
    {
        // A service of its own, because the shared ones also log the requests of other tests and
        // the line count below is exact.
        Service service;
        QVERIFY(service.waitForReady());
        request(QUrl(service.url + calibrationPath + "360001"), "GET");
        request(QUrl(service.url + "/nothing"), "GET");
        // Standard error is read only after the process has ended, so the log is complete.
        service.process.closeWriteChannel();
        QVERIFY(service.process.waitForFinished(5000));
        // Without trimmed(), the final line end would produce an empty third entry.
        const QList<QByteArray> lines = service.process.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("\"GET " + calibrationPath + "360001 HTTP/1.1\" 200"), lines[0]);
        QVERIFY2(lines[1].contains("\"GET /nothing HTTP/1.1\" 404"), lines[1]);
    }

    void listensOnTheGivenPort()
    {
        quint16 port = 0;
        {
            // Listening without a port number lets the system choose a free one. The inner scope
            // closes the probe, so the service can bind that port.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        Service service({"--port", QString::number(port)});
        QCOMPARE(service.waitForReadyLine(), "READY http://127.0.0.1:" + QByteArray::number(port) + "\n");
        QCOMPARE(
            request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + calibrationPath + "360001"), "GET").status,
            200);
    }

    void portInUse()
    {
        // This server stays open until the test returns, which keeps the port occupied while the
        // service tries to bind it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        Service service({"--port", QString::number(taken.serverPort())});
        QVERIFY(service.process.waitForFinished(5000));
        // Exit code 1 means the port could not be opened; wrong arguments give 2. Standard output
        // stays empty, so a caller waiting for READY sees no false start.
        QCOMPARE(service.process.exitCode(), 1);
        QVERIFY(service.process.readAllStandardOutput().isEmpty());
        QVERIFY(service.process.readAllStandardError().contains("cannot listen"));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The text only has to occur somewhere in standard error, so the rows hold the telling
        // part of a message and not its full wording.
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("port not a number") << QStringList{"--port", "abc"} << QByteArray("--port needs a number");
        // 70000 is a valid number but lies above 65535, the highest port.
        QTest::newRow("port too large") << QStringList{"--port", "70000"} << QByteArray("--port needs a number");
        QTest::newRow("port missing") << QStringList{"--port"} << QByteArray("port");
        QTest::newRow("empty serial") << QStringList{"--serial", ""} << QByteArray("--serial needs");
        QTest::newRow("unknown option") << QStringList{"--verbose"} << QByteArray("verbose");
        QTest::newRow("stray argument") << QStringList{"8123"} << QByteArray("unexpected argument '8123'");
        QTest::newRow("delay not a number")
            << QStringList{"--reply-delay", "soon"} << QByteArray("--reply-delay needs");
        QTest::newRow("negative delay") << QStringList{"--reply-delay", "-5"} << QByteArray("--reply-delay needs");
        // Each option is accepted alone, as slowAndStuck() shows; only the combination is refused.
        QTest::newRow("delay and no reply")
            << QStringList{"--reply-delay", "5", "--no-reply"} << QByteArray("exclude each other");
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);
        Service service(arguments);
        // Standard input is still open here, so the process must end because of its arguments and
        // not because its input closed.
        QVERIFY(service.process.waitForFinished(5000));
        QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.process.exitCode(), 2);
        QVERIFY(service.process.readAllStandardOutput().isEmpty());
        const QByteArray stderrText = service.process.readAllStandardError();
        QVERIFY2(stderrText.contains(error), stderrText);
    }

    void stops_data()
    {
        // 0 is not a signal to send but selects closing standard input in stops().
        QTest::addColumn<int>("signal");
        QTest::newRow("standard input closed") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stops()
    {
        QFETCH(int, signal);
        Service service;
        QVERIFY(service.waitForReady());
        // An open connection does not hold it up.
        QTcpSocket idle;
        // This connection never sends a request, so a service that waited for its clients before
        // exiting would miss the limit below.
        idle.connectToHost(QHostAddress::LocalHost, service.port);
        QVERIFY(idle.waitForConnected(5000));
        if (signal == 0)
            service.process.closeWriteChannel();
        else
            QCOMPARE(::kill(pid_t(service.process.processId()), signal), 0);
        QVERIFY(service.process.waitForFinished(5000));
        // A process killed by an unhandled signal is reported as CrashExit, so NormalExit with
        // code 0 shows that the service catches SIGTERM and SIGINT and shuts down itself.
        QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.process.exitCode(), 0);
    }

private:
    // Makes the asynchronous request synchronous by spinning the event loop until the reply
    // finishes or ten seconds pass. Failures are not reported here; they show as status 0 or empty
    // fields in the result. Methods other than GET carry "{}" as their body.
    HttpReply request(const QUrl& url, const QByteArray& method)
    {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(
            network.sendCustomRequest(request, method, method == "GET" ? QByteArray() : QByteArray("{}")));
        // The spy is connected before the check, so the signal cannot be missed in between. For a
        // reply that has already finished, wait() would sit out the full ten seconds.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(10000);
        HttpReply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentType = reply->rawHeader("Content-Type");
        result.json = QJsonDocument::fromJson(reply->readAll()).object();
        return result;
    }

    QNetworkAccessManager network;
    std::unique_ptr<Service> defaultService;
    std::unique_ptr<Service> blankService;
};

MAROVEX_TEST_MAIN(CalibServiceTest)
#include "tst_calibservice.moc"
