// marovex360-calibservice: a local stand-in for the maker's calibration web
// service. It knows one rig by its serial number and answers
//   GET /api/v1/marovex360/calibration/<serial>
// with that rig's camera angles and offsets as JSON, like the real service.
//
//   marovex360-calibservice [--port N] [--serial S] [--reply-delay MS | --no-reply]
//
// It listens on 127.0.0.1 only, prints "READY http://127.0.0.1:PORT" once it
// does, logs one line per request on stderr, and ends with status 0 on SIGTERM,
// SIGINT or when its standard input closes (so it dies with its launcher).
// --reply-delay holds each answer back for MS milliseconds, and --no-reply reads
// the requests but never answers them: a slow or stuck service for the window's tests.

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The trailing slash is part of the prefix, so whatever follows it is the serial segment that
// answer() checks.
const QByteArray calibrationPath = "/api/v1/marovex360/calibration/";
// Counts the whole head with its closing blank line, so a head of exactly 16384 bytes still
// passes.
constexpr int maxHeadBytes = 16 * 1024;
// A body up to this size is read and dropped before answering; after the answer the
// connection is half-closed and drained for a while, because closing with unread
// bytes resets it and the client could lose the answer.
constexpr qint64 maxDrainedBody = 1024 * 1024;
constexpr int lingerMs = 5000;

// What parseHead() or the size check decides and sendNow() later puts on the wire. The status goes
// into the status line and the body is sent as compact JSON.
struct Reply {
    int status = 200;
    QJsonObject body;
};

// A status that gets no case here is still sent with its number, but with the phrase "Error".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// Bodies made here have no "data" key, unlike the answer for an unknown serial.
Reply failure(int status, const QString& message)
{
    return {status, QJsonObject{{"success", false}, {"message", message}}};
}

// Values of a calibrated rig, close to the nominal geometry but not equal to it,
// so a download visibly changes the fields.
QJsonObject calibrationValues()
{
    struct Camera {
        const char *yaw, *pitch, *roll, *offsetX, *offsetY;
    };
    const Camera cameras[] = {{"0.4", "-0.6", "-89.5", "-18", "2"},
                              {"120.3", "0.8", "-90.4", "-21", "-1"},
                              {"-119.6", "-0.3", "-90.2", "-19", "1"}};
    // All values are strings, the numbers included, so a client has to convert them itself.
    QJsonObject data{{"RadiansAngles", "0"}};
    for (int i = 0; i < 3; ++i) {
        // Keys count cameras from 1: i = 0 gives "Camera1Yaw" with "0.4", i = 2 gives "Camera3Yaw"
        // with "-119.6".
        const QString prefix = QStringLiteral("Camera%1").arg(i + 1);
        data.insert(prefix + "Yaw", cameras[i].yaw);
        data.insert(prefix + "Pitch", cameras[i].pitch);
        data.insert(prefix + "Roll", cameras[i].roll);
        data.insert(prefix + "OffsetX", cameras[i].offsetX);
        data.insert(prefix + "OffsetY", cameras[i].offsetY);
    }
    return data;
}

// The checks run in the order method, path, serial, so a POST to an unknown path gets 405 and not
// 404.
Reply answer(const QByteArray& method, const QByteArray& target, const QString& knownSerial)
{
    if (method != "GET")
        return failure(405, QStringLiteral("Method not allowed."));
    QByteArray path = target;
    // The query goes first, so a slash inside it cannot trip the segment check below:
    // ".../360001?a=/b" still asks for 360001.
    const int queryStart = path.indexOf('?');
    if (queryStart >= 0)
        path.truncate(queryStart);
    if (!path.startsWith(calibrationPath))
        return failure(404, QStringLiteral("Not found."));
    const QByteArray segment = path.mid(calibrationPath.size());
    // Tested before percent-decoding: a plain slash gives 404, while "36%2F1" passes as one
    // segment and is looked up as the serial "36/1".
    if (segment.isEmpty() || segment.contains('/'))
        return failure(404, QStringLiteral("Not found."));

    const QString serial = QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
    // An unknown serial is still status 200. A client must look at "success" to tell it from a
    // hit, as the status is the same for both.
    if (serial != knownSerial)
        return {200, QJsonObject{{"success", false},
                                 {"data", QJsonObject()},
                                 {"message", QStringLiteral("Unknown serial number %1.").arg(serial)}}};
    return {200, QJsonObject{{"success", true},
                             {"data", calibrationValues()},
                             {"message", QStringLiteral("Calibration values for serial %1 loaded.").arg(serial)}}};
}

// What the client sent, made safe for one log line.
QByteArray printable(const QByteArray& text)
{
    // Limits the input bytes, not the output: each escaped byte takes four characters, so the
    // result can reach 803 with the dots.
    constexpr int limit = 200;
    QByteArray out;
    for (int i = 0; i < text.size() && i < limit; ++i) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and would
        // be printed as such.
        const auto c = static_cast<unsigned char>(text.at(i));
        // A newline comes out as \x0a, which keeps the log at one line per request. The backslash
        // is escaped too, so a client that sends the four characters "\x0a" looks different from
        // one that sends a real newline.
        if (c < 0x20 || c >= 0x7f || c == '\\')
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += char(c);
    }
    if (text.size() > limit)
        out += "...";
    return out;
}

void logLine(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    std::fwrite(whole.constData(), 1, size_t(whole.size()), stderr);
    std::fflush(stderr);
}

// One request per connection: read the head, drop a small body, answer, close.
class Exchange {
public:
    // delayMs < 0: never answer.
    Exchange(QTcpSocket* socket, const QString& serial, int delayMs)
        : socket_(socket), serial_(serial), delayMs_(delayMs)
    {
        // Noted while the socket is connected, because Qt forgets the peer's address on disconnect
        // and the log lines are written later.
        peer_ = socket->peerAddress().toString().toUtf8() + ':' + QByteArray::number(socket->peerPort());
    }

    void onReadyRead()
    {
        // Reads even after the answer is settled: those bytes are dropped here, which is the
        // draining that the half-closed connection relies on.
        const QByteArray chunk = socket_->readAll();
        if (answered_)
            return;
        // Past the head only the number of body bytes matters; their content is never kept.
        if (headRead_) {
            bodyLeft_ -= chunk.size();
            if (bodyLeft_ <= 0)
                send();
            return;
        }
        // A head may arrive in several pieces. The search covers the whole buffer each time, so a
        // blank line split between two reads is still found.
        buffer_ += chunk;
        const int headEnd = buffer_.indexOf("\r\n\r\n");
        // Two cases: with no end in sight the buffer itself must stay within the limit, and with
        // an end found only the head counts, not the body bytes that came along with it.
        if (headEnd < 0 ? buffer_.size() > maxHeadBytes : headEnd + 4 > maxHeadBytes) {
            requestLine_ = buffer_.left(buffer_.indexOf('\n')).trimmed();
            reply_ = failure(431, QStringLiteral("Request header too large."));
            send();
            return;
        }
        if (headEnd < 0)
            return;
        headRead_ = true;
        const qint64 contentLength = parseHead(buffer_.left(headEnd));
        // Part of the body may have come with the head. With headEnd 100, 150 bytes buffered and a
        // declared length of 60, 46 body bytes are here and 14 are still to come.
        bodyLeft_ = contentLength - (buffer_.size() - headEnd - 4);
        buffer_.clear();
        // A request without a body, or one parseHead() refused, is answered at once. So is one
        // that declares too large a body, rather than waiting for all of it.
        if (bodyLeft_ <= 0 || contentLength > maxDrainedBody)
            send();
    }

private:
    // The answer now, later, or never, as the service was told.
    void send()
    {
        if (answered_)
            return;
        // Set before any delay, so bytes that arrive while the answer is pending are dropped in
        // onReadyRead() and cannot start a second answer.
        answered_ = true;
        if (delayMs_ < 0) {
            // Nothing on this path closes the connection; it stays open until the client leaves or
            // the service ends.
            logLine(peer_ + " \"" + printable(requestLine_) + "\" held, no answer");
            return;
        }
        if (delayMs_ == 0) {
            sendNow();
            return;
        }
        // With the socket as context, the timer is dropped when the client leaves first. This
        // object dies with the socket, so the call must not come after that.
        QTimer::singleShot(delayMs_, socket_, [this] { sendNow(); });
    }

    // Fills the reply from the head and returns the declared body length.
    qint64 parseHead(const QByteArray& head)
    {
        // Splitting at '\n' leaves a '\r' at the end of each line, which the trimmed() calls below
        // take off.
        const QList<QByteArray> lines = head.split('\n');
        requestLine_ = lines.first().trimmed();
        const QList<QByteArray> parts = requestLine_.split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') ||
            (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")) {
            reply_ = failure(400, QStringLiteral("Bad request."));
            // Zero tells onReadyRead() that no body is left to wait for, so the 400 goes out
            // without delay.
            return 0;
        }
        qint64 contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                bool ok = false;
                // ok turns false for text and for numbers too big for 64 bits.
                contentLength = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (!ok || contentLength < 0) {
                    reply_ = failure(400, QStringLiteral("Bad request."));
                    return 0;
                }
            }
        }
        // The reply is settled from the head alone; a body never changes it.
        reply_ = answer(parts[0], parts[1], serial_);
        return contentLength;
    }

    void sendNow()
    {
        const QByteArray body = QJsonDocument(reply_.body).toJson(QJsonDocument::Compact);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' ' + reasonPhrase(reply_.status) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n";
        // HTTP requires a 405 answer to name the allowed methods.
        if (reply_.status == 405)
            head += "Allow: GET\r\n";
        QTcpSocket* socket = socket_;
        // Connected before the write so no report is missed. bytesWritten can come several times
        // for one answer, and only an empty write buffer means that all of it has been handed to
        // the system.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                halfClose(socket);
        });
        socket->write(head + "\r\n" + body);
        logLine(peer_ + " \"" + printable(requestLine_) + "\" " + QByteArray::number(reply_.status));
    }

    static void halfClose(QTcpSocket* socket)
    {
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        // Ends a connection whose client does not close in time. If it closes earlier, the
        // disconnected handler in main() deletes the socket, and this timer goes with it.
        QTimer::singleShot(lingerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }

    // Not owned: the socket's destruction deletes this object, never the other way round.
    QTcpSocket* socket_;
    QString serial_;
    int delayMs_ = 0;
    QByteArray peer_;
    QByteArray buffer_;
    QByteArray requestLine_;
    Reply reply_;
    qint64 bodyLeft_ = 0;
    bool headRead_ = false;
    bool answered_ = false;
};

// onSignal() writes to end 1 and the notifier in main() watches end 0.
int signalPipe[2] = {-1, -1};

// Runs in the middle of whatever was interrupted, so it only calls write(), which is allowed in a
// signal handler, and restores errno for the interrupted code. Logging and quitting wait for the
// event loop.
void onSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

bool installSignalHandlers()
{
    // The pipe must exist before the handlers are set, as they write to it. Being non-blocking, a
    // full pipe cannot hang the handler.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Writing to a pipe or socket whose reader has gone then returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// Hands the status back so that main() can log and return in one statement: 2 for a bad command
// line, 1 for a failure of the system.
int fail(const QString& message, int status)
{
    logLine("marovex360-calibservice: " + message.toUtf8());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marovex360-calibservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in calibration service on 127.0.0.1. It ends on SIGTERM, SIGINT or when its standard "
                       "input closes, so keep that open (for example: sleep infinity | marovex360-calibservice)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0, the default: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("The serial number it knows (default 360001)."),
                                          QStringLiteral("S"), QStringLiteral("360001"));
    const QCommandLineOption delayOption(QStringLiteral("reply-delay"),
                                         QStringLiteral("Answer each request after MS milliseconds (default 0)."),
                                         QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption noReplyOption(QStringLiteral("no-reply"),
                                           QStringLiteral("Read the requests but never answer them."));
    parser.addOption(portOption);
    parser.addOption(serialOption);
    parser.addOption(delayOption);
    parser.addOption(noReplyOption);
    // parse() only reports an error, where process() would exit by itself with status 1. For the
    // same reason, --help has to be handled below.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText(), 2);
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), 2);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The upper bound protects the cast to quint16 at listen(): 65536 would wrap to 0 and quietly
    // pick a free port.
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535, not '%1'").arg(parser.value(portOption)), 2);
    const QString serial = parser.value(serialOption);
    if (serial.isEmpty())
        return fail(QStringLiteral("--serial needs a serial number"), 2);
    bool delayOk = false;
    int delayMs = parser.value(delayOption).toInt(&delayOk);
    // Negative values are refused because -1 is how Exchange is told never to answer; only
    // --no-reply may set it.
    if (!delayOk || delayMs < 0)
        return fail(
            QStringLiteral("--reply-delay needs a number of milliseconds, not '%1'").arg(parser.value(delayOption)), 2);
    if (parser.isSet(noReplyOption)) {
        // Looks at whether the option was given, not at its value, so even "--reply-delay 0"
        // clashes with --no-reply.
        if (parser.isSet(delayOption))
            return fail(QStringLiteral("--reply-delay and --no-reply exclude each other"), 2);
        delayMs = -1;
    }

    if (!installSignalHandlers())
        return fail(QStringLiteral("cannot install the signal handlers"), 1);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            logLine("marovex360-calibservice: stopping on signal " + QByteArray::number(int(byte)));
        // Leaves through the event loop, so exec() returns 0 and main()'s objects are destroyed in
        // the normal way.
        QCoreApplication::exit(0);
    });

    // The end of standard input means the launcher is gone.
    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, [&stdinNotifier] {
            char discard[4096];
            const ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
            // Input itself is thrown away; only its end or a real error stops the service. With
            // /dev/null as standard input the first read returns 0 and the service ends right
            // away.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                // A closed input stays readable, so the notifier would keep firing until the loop
                // has ended.
                stdinNotifier->setEnabled(false);
                QCoreApplication::exit(0);
            }
        });
    }

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&server, serial, delayMs] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // The exchange lives as long as its socket: a disconnect or the linger timer deletes
            // the socket, and its destroyed signal deletes the exchange. Sockets still open at
            // exit are children of the server and go with it.
            auto* exchange = new Exchange(socket, serial, delayMs);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [exchange] { exchange->onReadyRead(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, [exchange] { delete exchange; });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, quint16(port)))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()), 1);

    // Asks the server for the port, because with --port 0 the system has chosen it. The line comes
    // after listen(), so a launcher may connect as soon as it has read it.
    const QByteArray ready = "READY http://127.0.0.1:" + QByteArray::number(server.serverPort()) + '\n';
    std::fwrite(ready.constData(), 1, size_t(ready.size()), stdout);
    // Standard output is buffered when it is a pipe; without the flush a launcher would wait for
    // the line in vain.
    std::fflush(stdout);
    return app.exec();
}
