// The link's port primitives: listing, opening, closing, and line writes and reads against a
// pseudo-terminal whose other side the test plays byte by byte.

#include "linktestutil.h"
#include "pmvxcomms.h"
#include "testenv.h"

#include <QJsonObject>

// What the enumerator installed by init() hands out. Tests fill it after that installation, which
// works because the enumerator reads this variable anew at each call.
static QList<SerialPortEntry> fakePorts;

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so no port list carries over to the next test. Ports reach the link in two
// ways: through fakePorts, and through the configured list, with which tests add a path that
// really exists, such as their pseudo-terminal.
class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsControllerCandidates_data();
    void listsControllerCandidates();
    void logsEveryPortFound();
    void noPorts();
    void configuredDevices_data();
    void configuredDevices();
    void openByExactName();
    void openTwice();
    void openRefused();
    void closeLogs();
    void writeLineTrimsAndEndsLine();
    void beepLeavesBeforeClose();
    void readLine_data();
    void readLine();
};

void TestSerialPort::init()
{
    fakePorts.clear();
    PMVXComms::setPortEnumerator([] { return fakePorts; });
    // The list case of configuredDevices() writes its ports to the settings file, where they would
    // outlast that test.
    setConfiguredPorts({});
}

void TestSerialPort::cleanup()
{
    PMVXComms::setPortEnumerator({});
}

// The name is the last part of the location, so "/dev/ttyUSB0" gives "ttyUSB0". The other fields
// are the same for each adapter, which leaves the location as the only thing that can decide
// whether a port is listed.
static SerialPortEntry usbAdapter(const QString& location)
{
    return {location.section('/', -1), QStringLiteral("FT232R USB UART"), location, QStringLiteral("FTDI"),
            QStringLiteral("A1B2C3")};
}

void TestSerialPort::listsControllerCandidates_data()
{
    QTest::addColumn<QStringList>("locations");
    QTest::addColumn<QStringList>("listed");
#ifdef Q_OS_MACOS
    QTest::newRow("adapter, not Bluetooth") << QStringList{"/dev/cu.usbserial-1410", "/dev/cu.Bluetooth-Incoming-Port"}
                                            << QStringList{"/dev/cu.usbserial-1410"};
    QTest::newRow("tty device is not a call-out device") << QStringList{"/dev/tty.usbserial-1410"} << QStringList{};
    // Lower-case "bluetooth" stays in the list while "NERD" and "iPhone" are left out, so a
    // comparison that ignores case would fail here.
    QTest::newRow("case-sensitive") << QStringList{"/dev/cu.bluetooth-thing", "/dev/cu.NERDport", "/dev/cu.iPhone-1"}
                                    << QStringList{"/dev/cu.bluetooth-thing"};
#else
    // ttyUSB0 before ttyACM1 is not alphabetical order, so this row also fails if the list gets
    // sorted.
    QTest::newRow("USB adapters") << QStringList{"/dev/ttyUSB0", "/dev/ttyACM1"}
                                  << QStringList{"/dev/ttyUSB0", "/dev/ttyACM1"};
    QTest::newRow("built-in and Bluetooth ports")
        << QStringList{"/dev/ttyS0", "/dev/ttyAMA0", "/dev/rfcomm0"} << QStringList{};
    QTest::newRow("order of the enumeration")
        << QStringList{"/dev/ttyS4", "/dev/ttyACM0", "/dev/ttyUSB3"} << QStringList{"/dev/ttyACM0", "/dev/ttyUSB3"};
    QTest::newRow("the macOS rule is not the Linux one") << QStringList{"/dev/cu.usbserial-1410"} << QStringList{};
#endif
}

void TestSerialPort::listsControllerCandidates()
{
    QFETCH(QStringList, locations);
    QFETCH(QStringList, listed);

    for (const QString& location : locations)
        fakePorts.append(usbAdapter(location));
    QStringList actual;
    // The loop checks the fields of each listed port but cannot notice a missing one; that is left
    // to the comparison of all locations after it, which also covers the rows where nothing may be
    // listed.
    for (const QVariant& device : PMVXComms::getDevices()) {
        const QJsonObject object = device.toJsonObject();
        QCOMPARE(object.value("name").toString(), object.value("location").toString().section('/', -1));
        QCOMPARE(object.value("description").toString(), QStringLiteral("FT232R USB UART"));
        QCOMPARE(object.value("manufacturer").toString(), QStringLiteral("FTDI"));
        QCOMPARE(object.value("serial").toString(), QStringLiteral("A1B2C3"));
        actual.append(object.value("location").toString());
    }
    QCOMPARE(actual, listed);
}

void TestSerialPort::logsEveryPortFound()
{
    // On Linux ttyS0 is no candidate, yet its line is expected too: ports are logged whether or
    // not they end up in the list.
    fakePorts = {usbAdapter("/dev/ttyUSB0"), usbAdapter("/dev/ttyS0")};
    LogCapture log;
    PMVXComms::getDevices();
    QCOMPARE(log.lines(), (QStringList{"Info: \"Found serial port: name=ttyUSB0, description=FT232R USB UART, "
                                       "location=/dev/ttyUSB0, manufacturer=FTDI, serial=A1B2C3\"",
                                       "Info: \"Found serial port: name=ttyS0, description=FT232R USB UART, "
                                       "location=/dev/ttyS0, manufacturer=FTDI, serial=A1B2C3\""}));
}

void TestSerialPort::noPorts()
{
    LogCapture log;
    QVERIFY(PMVXComms::getDevices().isEmpty());
    // Compared before open() is called, because opening logs lines of its own.
    QCOMPARE(log.lines(), QStringList{"Warning: No serial ports found"});
    PMVXComms link;
    QVERIFY(!link.open(QStringLiteral("ttyUSB0")));
}

void TestSerialPort::configuredDevices_data()
{
    QTest::addColumn<bool>("asList"); // the value written as a list rather than as one text
    QTest::newRow("one text") << false;
    QTest::newRow("list") << true;
}

void TestSerialPort::configuredDevices()
{
    QFETCH(bool, asList);

    QTemporaryDir dir;
    const QString first = dir.filePath("ttyRig1");
    const QString second = dir.filePath("ttyRig2");
    // Empty plain files are enough here, since listing a configured port asks only that its path
    // exists.
    for (const QString& path : {first, second}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    fakePorts = {usbAdapter("/dev/ttyUSB0")};
    // One entry for each rule: a plain path, a path that does not exist, a blank to be trimmed,
    // and a port the enumerator already reports.
    const QStringList paths{first, " " + dir.filePath("missing"), second + " ", "/dev/ttyUSB0"};
    if (asList) {
        // The settings object goes out of scope at the end of this block, which writes the file
        // before getDevices() has to read it.
        QSettings settings(getIniFilePath(), QSettings::IniFormat);
        settings.setValue("SerialPorts", paths);
    } else {
        setConfiguredPorts(paths);
    }

    QStringList names;
    for (const QVariant& device : PMVXComms::getDevices()) {
        const QJsonObject object = device.toJsonObject();
        names.append(object.value("name").toString());
        // A configured port has its full path as both name and location, and the last part of that
        // path as its serial. The enumerated port keeps its short name and is left out of these
        // checks.
        if (object.value("name").toString() != "ttyUSB0") {
            QCOMPARE(object.value("location").toString(), object.value("name").toString());
            QCOMPARE(object.value("serial").toString(), object.value("name").toString().section('/', -1));
        }
    }
    // Only existing paths, in their order, and a system port only once.
    QCOMPARE(names, (QStringList{"ttyUSB0", first, second}));
}

void TestSerialPort::openByExactName()
{
    DeviceSide side;
    QVERIFY(side.isValid());
    setConfiguredPorts({side.device()});
    PMVXComms link;
    // A marker text: a name that matches no port makes open() fail without touching lastError,
    // unlike a port that is found but cannot be opened, as in openRefused().
    link.lastError = QStringLiteral("unchanged");
    QVERIFY(!link.open(side.device().toUpper()));
    QVERIFY(!link.open(side.device() + "x"));
    QCOMPARE(link.lastError, QStringLiteral("unchanged"));
    QVERIFY(!link.isOpen());

    // Capturing starts after the two failed attempts, so the first four lines belong to the
    // successful one. Lines after those four are not checked.
    LogCapture log;
    QVERIFY(link.open(side.device()));
    QVERIFY(link.isOpen());
    const QString quoted = '"' + side.device() + '"';
    QCOMPARE(log.lines().mid(0, 4), (QStringList{"Info: Opening port " + quoted, "Info: Looking for port " + quoted,
                                                 "Info: Port found.", "Info: Port opened."}));
}

void TestSerialPort::openTwice()
{
    DeviceSide side;
    setConfiguredPorts({side.device()});
    PMVXComms link;
    QVERIFY(link.open(side.device()));
    LogCapture log;
    // The second open() succeeds without a new search; the fresh capture would show the "Looking
    // for port" line otherwise.
    QVERIFY(link.open(side.device()));
    QVERIFY(log.contains("Info: Port is already open."));
    QVERIFY(!log.contains("Info: Looking for port \"" + side.device() + '"'));
}

void TestSerialPort::openRefused()
{
    QTemporaryDir dir;
    // The file exists and is configured, so the search finds it and the failure comes from opening
    // it as a terminal. That is the case in which lastError must be filled.
    const QString notATerminal = dir.filePath("plainfile");
    QFile file(notATerminal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    setConfiguredPorts({notATerminal});

    PMVXComms link;
    LogCapture log;
    QVERIFY(!link.open(notATerminal));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.lastError.isEmpty());
    QVERIFY(log.contains("Warning: Error opening port: \"" + link.lastError + '"'));
}

void TestSerialPort::closeLogs()
{
    DeviceSide side;
    setConfiguredPorts({side.device()});
    LogCapture log;
    {
        // The destructor closes as well, so even a link that was never opened logs one line when
        // this block ends.
        PMVXComms neverOpened;
    }
    QCOMPARE(log.lines(), QStringList{"Info: Closing port: Port already closed."});
    log.clear();
    {
        PMVXComms link;
        QVERIFY(link.open(side.device()));
        // Drops the lines logged while opening. What remains is one line from close() and one from
        // the destructor, which finds the port closed already.
        log.clear();
        link.close();
        QVERIFY(!link.isOpen());
    }
    QCOMPARE(log.lines(),
             (QStringList{"Info: Closing port: Port closed.", "Info: Closing port: Port already closed."}));
}

void TestSerialPort::writeLineTrimsAndEndsLine()
{
    DeviceSide side;
    setConfiguredPorts({side.device()});
    PMVXComms link;
    QVERIFY(link.open(side.device()));
    LogCapture log;
    // The text brings its own checksum; writeLine() only strips the blanks and the tab and adds
    // the line end. Untrimmed, they would stand between the checksum and the CR LF.
    QVERIFY(link.writeLine(QStringLiteral("  $PMVXVER*52 \t")));
    QCOMPARE(side.receive(12), QByteArray("$PMVXVER*52\r\n"));
    // The log keeps the text as it was passed in, blanks included; the tab shows as \t because the
    // debug stream escapes it.
    QVERIFY(log.contains("Info: writeLine: \"  $PMVXVER*52 \\t\""));
}

// Without an event loop the bytes only leave while the link waits; a beep has no reply to wait for.
void TestSerialPort::beepLeavesBeforeClose()
{
    DeviceSide side;
    setConfiguredPorts({side.device()});
    {
        PMVXComms link;
        QVERIFY(link.open(side.device()));
        QVERIFY(link.beep());
    }
    // Read only after the link is destroyed, so the bytes must have left by then. The 14 bytes are
    // 12 characters and CR LF, and 01 is the XOR of the characters of "PMVXBEEP" in hexadecimal.
    QCOMPARE(side.receive(14), QByteArray("$PMVXBEEP*01\r\n"));
}

void TestSerialPort::readLine_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // written by the device, one after another
    QTest::addColumn<QStringList>("lines");        // what successive reads return

    QTest::newRow("two lines in one chunk")
        << QList<QByteArray>{"$A*41\r\n$B*42\r\n"} << QStringList{"$A*41\r\n", "$B*42\r\n", ""};
    QTest::newRow("line in two pieces") << QList<QByteArray>{"$PMVXBE", "EP*01\r\n"}
                                        << QStringList{"$PMVXBEEP*01\r\n", ""};
    QTest::newRow("line byte by byte") << QList<QByteArray>{"$", "P", "M", "V", "X",  "O", "F",
                                                            "F", "*", "5", "C", "\r", "\n"}
                                       << QStringList{"$PMVXOFF*5C\r\n"};
    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{""};
    // A read that gets no line end returns what has arrived, and the text is not handed out a
    // second time.
    QTest::newRow("partial line") << QList<QByteArray>{"$PMVXSET"} << QStringList{"$PMVXSET", ""};
    // The explicit length 19 is needed because the constructor would otherwise stop at the NUL: 5
    // characters, the NUL, 4 of junk, CR LF, then 7 for the second line. The junk is consumed with
    // its line and does not show up in the next read.
    QTest::newRow("NUL ends the text, not the line")
        << QList<QByteArray>{QByteArray("$PMVX\0junk\r\n$B*42\r\n", 19)} << QStringList{"$PMVX", "$B*42\r\n"};
    // The first read uses up 4095 bytes without meeting a line end and returns an empty text. The
    // second returns the remaining 905 characters with their line end, and the line after that is
    // intact.
    QTest::newRow("several kilobytes without line end")
        << QList<QByteArray>{QByteArray(5000, 'x') + "\r\n$B*42\r\n"}
        << QStringList{"", QString(5000 - 4095, 'x') + "\r\n", "$B*42\r\n"};
}

void TestSerialPort::readLine()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, lines);

    DeviceSide side;
    setConfiguredPorts({side.device()});
    PMVXComms link;
    QVERIFY(link.open(side.device()));
    side.send(pieces);
    LogCapture log;
    QStringList actual;
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1)
            side.waitSent(); // the last read sees everything the device sent
        actual.append(link.readLine(1000, 3));
    }
    QCOMPARE(actual, lines);

    // Each read is logged with its text as the debug stream writes a string.
    QStringList logged;
    for (const QString& line : log.lines())
        if (line.startsWith("Info: readLine:"))
            logged.append(line);
    QStringList expected;
    for (const QString& line : lines) {
        QString quoted;
        // The stream adds the quotes and writes CR and LF as \r and \n, just as in the logged
        // line, so the expected text needs no escaping by hand.
        QDebug(&quoted).nospace() << line;
        expected.append("Info: readLine: " + quoted);
    }
    QCOMPARE(logged, expected);
}

MAROVEX_TEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
