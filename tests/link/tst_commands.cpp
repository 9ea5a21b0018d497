// Every controller command against the simulated controller, over a real pseudo-terminal.

#include "linktestutil.h"
#include "pmvxcomms.h"
#include "simulator.h"
#include "testenv.h"

#include <QSignalSpy>

// Sends controller commands over a pseudo-terminal and checks what each one leaves behind: its
// return value, the link's last error, the log lines, the requests that reached the other side and
// the values in the link's config. Most tests are table-driven: a _data slot fills rows with a
// Command and its expectations, and the slot of the same name fetches them and hands the command
// to run(). The other side is a Simulator started with the row's options or, for replies it does
// not produce, a DeviceSide with sentences queued beforehand. In both cases the device path goes
// into the INI setting before the link opens it. Log checks need a LogCapture that exists before
// the command runs, because it clears one shared store and collects from then on.
enum class Command {
    Beep,
    GetSettings,
    GetVersion,
    ReadConfig,
    CountData,
    SetConfig,
    SetTime,
    EraseData,
    ReadData,
    Off,
    Reboot,
    Reset
};
// QTest::addColumn() and QFETCH pass values through Qt's meta-type system, so a test table can
// hold a Command only once the type is declared to it.
Q_DECLARE_METATYPE(Command)

static const QString communicationError = QStringLiteral("Communication error. Please try again.");

// Turns a table's Command into the matching call, with fixed arguments, so that a row needs to
// name just the command. Only ReadData writes to dump; a caller that passes none still gets a
// working download, whose lines are dropped.
static bool run(PMVXComms& link, Command command, QStringList* dump = nullptr)
{
    // Declared outside the switch because out may refer to it for the whole call.
    QStringList lines;
    QStringList& out = dump ? *dump : lines;
    switch (command) {
    case Command::Beep:
        return link.beep();
    case Command::GetSettings:
        return link.getSettings();
    case Command::GetVersion:
        return link.getVersion();
    case Command::ReadConfig:
        return link.readConfig();
    case Command::CountData:
        return link.countData();
    case Command::SetConfig:
        // These arguments are tied to the expected requests in happyPath_data(): they must arrive
        // as "$PMVXSETSETTINGS,1,5000,10000,30,29*75" and "$PMVXSETRTC,1700000000*3E". Changing a
        // number here means new sentences and new checksums there.
        return link.setConfig(1700000000u, 1, 5000, 10000, 30, 29);
    case Command::SetTime:
        return link.setTime(1700000000u);
    case Command::EraseData:
        return link.eraseData();
    case Command::ReadData:
        return link.readData(out);
    case Command::Off:
        return link.off();
    case Command::Reboot:
        return link.reboot();
    case Command::Reset:
        return link.reset();
    }
    // Reached only with a value that is none of the enumerators. The switch has no default, so a
    // compiler can still warn when a new command is not handled.
    return false;
}

// The success lines a command logged, without their level.
static QStringList successLines(const LogCapture& log)
{
    QStringList lines;
    // Both ends of the line are tested: "Info: All data read" is left out because it lacks the "
    // response" ending. The prefix is six characters long, so mid(6) turns "Info: PMVXVER
    // response" into "PMVXVER response".
    for (const QString& line : log.lines())
        if (line.startsWith("Info: ") && line.endsWith(" response"))
            lines.append(line.mid(6));
    return lines;
}

// Maps the config's fields to names so that a row can list just the ones it cares about. The keys
// must match those used in the tables: a misspelt one yields an invalid QVariant, which reads as
// an empty string.
static QVariantMap configValues(const PMVXConfig& config)
{
    return {{"firmware", config.firmware},
            {"controllerTime", config.controllerTime},
            {"recLedOn", config.recLedOn},
            {"videoLoggingInterval", config.videoLoggingInterval},
            {"timeLapseInterval", config.timeLapseInterval},
            {"timeLapseTimeout", config.timeLapseTimeout},
            {"datasetCount", config.datasetCount},
            {"e1FirmwareVersion", config.e1FirmwareVersion},
            {"batteryVoltage", config.batteryVoltage}};
}

// Expected values for the five settings fields. Fields it leaves out, such as firmware, are not
// compared, since the tests walk the expected map and not the actual one.
static QVariantMap settings(int led, int video, int interval, int timeout, int e1)
{
    return {{"recLedOn", led},
            {"videoLoggingInterval", video},
            {"timeLapseInterval", interval},
            {"timeLapseTimeout", timeout},
            {"e1FirmwareVersion", e1}};
}

// QtTest runs the private slots as tests and calls a _data slot to fill the table of its namesake.
// The class keeps no members, so each row builds its own link and its own other side; what
// outlives a row is the INI setting and the log store.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void happyPath_data();
    void happyPath();
    void faultyController_data();
    void faultyController();
    void retries_data();
    void retries();
    void setConfigSetsClockAfterFailedSettings();
    void eraseEmptiesMemory();
    void dumpOfThreeDatasets();
    void dumpThatStopsMidway();
    void unusableLinesMidDump_data();
    void unusableLinesMidDump();
    void closedPort_data();
    void closedPort();
    void scriptedReplies_data();
    void scriptedReplies();

private:
    // A simulator with the given options, and the link opened on it.
    bool connectLink(Simulator& sim, PMVXComms& link)
    {
        // Callers wrap the result in QVERIFY, so a simulator that does not start or a port that
        // does not open ends the row before any command is sent.
        if (!sim.start())
            return false;
        // Comes before open(), since the link has to know the path by then. The setting is
        // replaced as a whole, so the path of the previous row does not linger.
        setConfiguredPorts({sim.device()});
        return link.open(sim.device());
    }
};

// One row or more per command against a controller that answers correctly. The simulator options
// are chosen so that the expected values can be told apart from what was there before.
void TestCommands::happyPath_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QStringList>("simArgs");
    // Must hold at least one entry, because happyPath() waits for the last one. The two digits
    // after "*" are the XOR of the characters between "$" and "*". For "PMVXBEEP", "PMVX" gives
    // 0x13, "B" makes it 0x51, the two "E" cancel out and "P" (0x50) leaves 0x01.
    QTest::addColumn<QStringList>("requests"); // as the controller received them
    QTest::addColumn<QVariantMap>("config");   // fields expected afterwards
    // True for commands that empty lastError on success. Beep, getSettings and getVersion are
    // expected to leave an older error in place.
    QTest::addColumn<bool>("clearsError");
    QTest::addColumn<QStringList>("responses"); // the success log lines, in order

    const QStringList clock{"--clock", "1700000000"};
    const QStringList settingsLine{"PMVXSETTINGS response"};
    // A version request is answered by two sentences, and their success lines are expected in this
    // order.
    const QStringList versionLines{"PMVXVER response", "PMVXBATTERY response"};
    QTest::newRow("beep") << Command::Beep << QStringList() << QStringList{"$PMVXBEEP*01"} << QVariantMap() << false
                          << QStringList();
    QTest::newRow("getSettings") << Command::GetSettings << QStringList() << QStringList{"$PMVXGETSETTINGS*40"}
                                 << settings(1, 5000, 1500, 30, 29) << false << settingsLine;
    // The simulator is given no fifth value, yet 29 is expected: that is what a fresh link reports
    // when the reply has four fields. The next row sends 26 to show that a fifth field takes
    // precedence.
    QTest::newRow("getSettings, four fields")
        << Command::GetSettings << QStringList{"--settings", "0,5000,10000,30"} << QStringList{"$PMVXGETSETTINGS*40"}
        << settings(0, 5000, 10000, 30, 29) << false << settingsLine;
    QTest::newRow("getSettings, fifth field")
        << Command::GetSettings << QStringList{"--settings", "1,5000,10000,30,26"} << QStringList{"$PMVXGETSETTINGS*40"}
        << settings(1, 5000, 10000, 30, 26) << false << settingsLine;
    QTest::newRow("getVersion") << Command::GetVersion << clock + QStringList{"--battery", "4.05"}
                                << QStringList{"$PMVXVER*52"}
                                << QVariantMap{{"firmware", "MVX360 FW 2.4.1"},
                                               {"controllerTime", 1700000000},
                                               {"batteryVoltage", 4.05}}
                                << false << versionLines;
    // This row and the next two pin the battery cutoff: 0.4 and 0.5 must both end as 0, while 0.51
    // is kept as it is. The limit of 0.5 itself therefore counts as no reading.
    QTest::newRow("getVersion, battery 0.4")
        << Command::GetVersion << QStringList{"--battery", "0.4"} << QStringList{"$PMVXVER*52"}
        << QVariantMap{{"batteryVoltage", 0.0}} << false << versionLines;
    QTest::newRow("getVersion, battery 0.5")
        << Command::GetVersion << QStringList{"--battery", "0.5"} << QStringList{"$PMVXVER*52"}
        << QVariantMap{{"batteryVoltage", 0.0}} << false << versionLines;
    QTest::newRow("getVersion, battery 0.51")
        << Command::GetVersion << QStringList{"--battery", "0.51"} << QStringList{"$PMVXVER*52"}
        << QVariantMap{{"batteryVoltage", 0.51}} << false << versionLines;
    // readConfig asks for the version and then for the settings, so its row expects the fields of
    // both replies together.
    QVariantMap all = settings(1, 2000, 3000, 45, 30);
    all.insert({{"firmware", "FW 9"}, {"controllerTime", 1700000000}, {"batteryVoltage", 3.99}});
    QTest::newRow("readConfig") << Command::ReadConfig
                                << clock + QStringList{"--firmware", "FW 9", "--settings", "1,2000,3000,45,30"}
                                << QStringList{"$PMVXVER*52", "$PMVXGETSETTINGS*40"} << all << true
                                << versionLines + settingsLine;
    // One call sends two requests, settings before clock, and each logs its own success line in
    // that order.
    QTest::newRow("setConfig") << Command::SetConfig << QStringList()
                               << QStringList{"$PMVXSETSETTINGS,1,5000,10000,30,29*75", "$PMVXSETRTC,1700000000*3E"}
                               << settings(1, 5000, 10000, 30, 0) << true
                               << settingsLine + QStringList{"PMVXCLOCK response"}; // the generation is not read back
    QTest::newRow("setTime") << Command::SetTime << QStringList() << QStringList{"$PMVXSETRTC,1700000000*3E"}
                             << QVariantMap() << true << QStringList{"PMVXCLOCK response"};
    // Starts with five datasets so there is something to erase. This row checks just the exchange;
    // eraseEmptiesMemory() checks the effect.
    QTest::newRow("eraseData") << Command::EraseData << QStringList{"--generate", "5"} << QStringList{"$PMVXFORMAT*10"}
                               << QVariantMap() << true << QStringList{"PMVXFORMAT response"};
    QTest::newRow("countData") << Command::CountData << QStringList{"--generate", "7"} << QStringList{"$PMVXNUMDUMP*49"}
                               << QVariantMap{{"datasetCount", 7}} << true << QStringList();
    QTest::newRow("off") << Command::Off << QStringList() << QStringList{"$PMVXOFF*5C"} << QVariantMap() << true
                         << QStringList();
    QTest::newRow("reboot") << Command::Reboot << QStringList() << QStringList{"$PMVXREBOOT*12"} << QVariantMap()
                            << true << QStringList{"PMVXMSG response"};
    // The simulator starts with settings that differ from the expected ones, so a reply still
    // carrying the old values would show: recLedOn would be 0 instead of 1, timeLapseTimeout 10
    // instead of 30.
    QTest::newRow("reset") << Command::Reset << QStringList{"--settings", "0,1000,2000,10,26"}
                           << QStringList{"$PMVXFACTORYSETTINGS*42"} << settings(1, 5000, 1500, 30, 0) << true
                           << settingsLine;
}

// Runs one command against a fault-free simulator and compares the error, the success lines, the
// requests and the config fields the row names.
void TestCommands::happyPath()
{
    QFETCH(Command, command);
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, requests);
    QFETCH(QVariantMap, config);
    QFETCH(bool, clearsError);
    QFETCH(QStringList, responses);

    Simulator sim(simArgs);
    PMVXComms link;
    QVERIFY(connectLink(sim, link));
    // An older error makes both outcomes visible: it must be gone where clearsError is true and
    // unchanged where it is false. With an empty start the two could not be told apart.
    link.lastError = QStringLiteral("earlier failure");
    // Created after connecting, so lines logged while the port opens do not mix with those of the
    // command.
    LogCapture log;
    QVERIFY(run(link, command));
    QCOMPARE(link.lastError, clearsError ? QString() : QStringLiteral("earlier failure"));
    QCOMPARE(successLines(log), responses);

    // The command may return before the simulator has noted the request. Waiting for the last one
    // first keeps the comparison of the whole list from running too early.
    QVERIFY(sim.waitForReceived(requests.last()));
    QCOMPARE(sim.received(), requests);
    const QVariantMap actual = configValues(link.config);
    for (auto it = config.cbegin(); it != config.cend(); ++it) {
        // A difference of up to five seconds passes: with 1700000000 expected, 1700000005 is
        // accepted and 1700000006 is not. The other fields are compared as text, which lets one
        // map hold strings, integers and voltages.
        if (it.key() == "controllerTime") // the controller's clock runs on
            QVERIFY(qAbs(actual[it.key()].toLongLong() - it.value().toLongLong()) <= 5);
        else
            QCOMPARE(actual[it.key()].toString(), it.value().toString());
    }
}

// Rows that name a fault for the simulator, the result the command must still reach, and the error
// it must leave. Together they pin how many sentences a command reads before it gives up.
void TestCommands::faultyController_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("lastError");

    // Builds the simulator options for a row: three stored datasets, then a "--fault" pair for
    // each entry. {"badchecksum"} becomes "--generate 3 --fault badchecksum". Without an error
    // argument the row expects lastError to be empty.
    const auto row = [](const char* name, Command command, const QStringList& faults, bool result,
                        const QString& error = QString()) {
        QStringList args{"--generate", "3"};
        for (const QString& fault : faults)
            args << "--fault" << fault;
        QTest::newRow(name) << command << args << result << error;
    };
    // A wrong checksum on the first reply, then the right replies.
    row("bad checksum, getSettings", Command::GetSettings, {"badchecksum"}, true);
    row("bad checksum, getVersion", Command::GetVersion, {"badchecksum"}, true);
    row("bad checksum, setConfig", Command::SetConfig, {"badchecksum"}, true);
    row("bad checksum, countData", Command::CountData, {"badchecksum"}, true);
    row("bad checksum, readData", Command::ReadData, {"badchecksum"}, true);
    row("bad checksum, off", Command::Off, {"badchecksum"}, true);
    // Unrelated sentences before the replies use up attempts.
    row("3 unrelated, getSettings", Command::GetSettings, {"noise=3"}, true);
    // With three unrelated sentences the settings reply is the fourth one read and is still
    // accepted. Here it would be the fifth, which is too late.
    row("4 unrelated, getSettings", Command::GetSettings, {"noise=4"}, false, communicationError);
    row("1 unrelated, getVersion", Command::GetVersion, {"noise=1"}, true);
    // getVersion has a smaller budget of three sentences and needs the battery reply within it.
    // After one unrelated sentence the battery is third and accepted; after two it is fourth and
    // the command fails.
    row("2 unrelated, getVersion (battery 4th)", Command::GetVersion, {"noise=2"}, false, communicationError);
    row("3 unrelated, setConfig", Command::SetConfig, {"noise=3"}, true);
    row("3 unrelated, eraseData", Command::EraseData, {"noise=3"}, true);
    row("3 unrelated, readData", Command::ReadData, {"noise=3"}, true);
    // The count that came too late for the first request is taken on the second.
    row("4 unrelated, countData", Command::CountData, {"noise=4"}, true, communicationError);
    // The four sentences that countData gets past by asking again make a download fail.
    row("4 unrelated, readData", Command::ReadData, {"noise=4"}, false, communicationError);
    // Replies that arrive together or in pieces.
    for (const char* fault : {"burst", "bytewise"}) {
        for (Command command : {Command::GetVersion, Command::ReadConfig, Command::SetConfig, Command::ReadData,
                                Command::Reboot, Command::Reset}) {
            // The name carries the enumerator's number, so SetConfig with the first fault is
            // "burst, command 5". Reordering Command renames these rows.
            const QByteArray name = QByteArray(fault) + ", command " + QByteArray::number(int(command));
            row(name.constData(), command, {fault}, true);
        }
    }
    // Random bytes and a line before every reply.
    row("garbage, getSettings", Command::GetSettings, {"garbage"}, true);
    row("garbage, readData", Command::ReadData, {"garbage"}, true);
    // The extra line before each reply counts as a sentence: line, version, line, battery. That
    // puts the battery fourth, beyond the three that getVersion reads.
    row("garbage, getVersion (battery 4th)", Command::GetVersion, {"garbage"}, false, communicationError);
    // No answer at all.
    row("silent, getSettings", Command::GetSettings, {"silent=ALL"}, false, communicationError);
    row("silent, countData", Command::CountData, {"silent=ALL"}, false, communicationError);
    row("silent, readData", Command::ReadData, {"silent=ALL"}, false, communicationError);
    row("silent, off", Command::Off, {"silent=PMVXOFF"}, false, communicationError);
    // Replies with fewer fields than the command reads are failed attempts.
    for (Command command :
         {Command::GetSettings, Command::GetVersion, Command::SetConfig, Command::SetTime, Command::EraseData,
          Command::CountData, Command::ReadData, Command::Off, Command::Reboot, Command::Reset}) {
        const QByteArray name = "too few fields, command " + QByteArray::number(int(command));
        row(name.constData(), command, {"fewfields=ALL"}, false, communicationError);
    }
    // The controller goes away.
    row("hang-up, getSettings", Command::GetSettings, {"hangup=PMVXGETSETTINGS"}, false, communicationError);
    row("hang-up, readData", Command::ReadData, {"hangup=PMVXDUMP"}, false, communicationError);
}

// Runs one command against a misbehaving simulator. The row's expected result also selects the
// time limits.
void TestCommands::faultyController()
{
    QFETCH(Command, command);
    QFETCH(QStringList, simArgs);
    QFETCH(bool, result);
    QFETCH(QString, lastError);

    Simulator sim(simArgs);
    PMVXComms link;
    // Short limits where silence is expected; generous ones where replies must make it in time.
    if (result)
        link.setReadTimeouts(2000, 3000);
    else
        link.setReadTimeouts(300, 600);
    QVERIFY(connectLink(sim, link));
    LogCapture log;
    QCOMPARE(run(link, command), result);
    // Checked after successes too, since the two can disagree: countData after four unrelated
    // sentences returns true, yet the error of its first request stays in lastError.
    QCOMPARE(link.lastError, lastError);
    if (!result)
        QVERIFY(log.contains("Warning: " + lastError));
}

// How often a command asks again, and what it keeps when the attempts run out.
void TestCommands::retries_data()
{
    // Unlike faultyController_data(), these rows fix the exact list of requests and the number of
    // errors logged, so a change in the retry count shows up directly.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("errors"); // communication errors logged
    QTest::addColumn<QVariantMap>("config");

    const QString version("$PMVXVER*52");
    const QString count("$PMVXNUMDUMP*49");
    // Garbage before every reply puts the battery reply fourth: each version attempt fails at once.
    QTest::newRow("readConfig reads the settings after five failed versions")
        << Command::ReadConfig << QStringList{"--fault", "garbage", "--settings", "0,100,200,5,26"} << 2000
        << (QStringList(QVector<QString>(5, version).toList()) << "$PMVXGETSETTINGS*40") << false << 5
        << settings(0, 100, 200, 5, 26);
    // With no answer to any count request, the command sends it four times and logs an error for
    // each. The short limit of 100 ms keeps the four waits brief. The expected 0 replaces the 99
    // that retries() puts in beforehand.
    QTest::newRow("countData asks four times, the count reset each time")
        << Command::CountData << QStringList{"--generate", "3", "--fault", "silent=PMVXNUMDUMP"} << 100
        << QStringList(QVector<QString>(4, count).toList()) << false << 4 << QVariantMap{{"datasetCount", 0}};
    // The count that came too late for the first request answers the second.
    QTest::newRow("countData takes the count on the second request")
        << Command::CountData << QStringList{"--generate", "3", "--fault", "noise=4"} << 2000
        << QStringList{count, count} << true << 1 << QVariantMap{{"datasetCount", 3}};
}

// Checks the retry behaviour of a command from outside, through the requests the simulator
// received and the warnings in the log.
void TestCommands::retries()
{
    QFETCH(Command, command);
    QFETCH(QStringList, simArgs);
    QFETCH(int, timeoutMs);
    QFETCH(QStringList, requests);
    QFETCH(bool, result);
    QFETCH(int, errors);
    QFETCH(QVariantMap, config);

    Simulator sim(simArgs);
    PMVXComms link;
    // Set before the command runs; both limits get the same value because the rows do not
    // distinguish them.
    link.setReadTimeouts(timeoutMs, timeoutMs);
    QVERIFY(connectLink(sim, link));
    // A value no row expects. If countData failed without resetting the count, the silent row
    // would find 99 instead of 0.
    link.config.datasetCount = 99;
    LogCapture log;
    QCOMPARE(run(link, command), result);
    QTRY_COMPARE(sim.received(), requests); // the simulator logs the last request a moment later
    // Counts every failed attempt, also where a later step works: readConfig logs five errors for
    // the version and still reads the settings, but returns false.
    QCOMPARE(log.count("Warning: " + communicationError), errors);
    const QVariantMap actual = configValues(link.config);
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        QCOMPARE(actual[it.key()].toString(), it.value().toString());
}

// A failed settings request must not keep setConfig from setting the clock. The call returns
// false, yet the clock request goes out and its success is logged.
void TestCommands::setConfigSetsClockAfterFailedSettings()
{
    Simulator sim({"--fault", "silent=PMVXSETSETTINGS"});
    PMVXComms link;
    link.setReadTimeouts(500, 500);
    QVERIFY(connectLink(sim, link));
    LogCapture log;
    // 4294967295 is the largest unsigned 32-bit value. It has to appear unchanged in the request;
    // formatted as a signed number it would read -1.
    QVERIFY(!link.setConfig(4294967295u, 1, 5000, 10000, 30, 29));
    QCOMPARE(sim.received(), (QStringList{"$PMVXSETSETTINGS,1,5000,10000,30,29*75", "$PMVXSETRTC,4294967295*35"}));
    QVERIFY(log.contains("Info: PMVXCLOCK response"));
}

// Counts before and after erasing. The first count of 120 proves that the later 0 comes from the
// erase and not from a memory that was empty all along.
void TestCommands::eraseEmptiesMemory()
{
    Simulator sim({"--generate", "120"});
    PMVXComms link;
    QVERIFY(connectLink(sim, link));
    QVERIFY(link.countData());
    QCOMPARE(link.config.datasetCount, 120u);
    QVERIFY(link.eraseData());
    QVERIFY(link.countData());
    QCOMPARE(link.config.datasetCount, 0u);
}

// Follows known datasets from a file to the lines the link returns, with all replies arriving in a
// burst.
void TestCommands::dumpOfThreeDatasets()
{
    // Declared before the simulator, so the directory with its data file is removed only after the
    // simulator has been destroyed.
    QTemporaryDir dir;
    QFile data(dir.filePath("data.txt"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // The decimals 12.3456789 and 0.00001 would change if a step on the way parsed and reformatted
    // them; the expected lines carry the same digits.
    data.write("1,1700000000,12.3456789,5,0.00001,-1.5,2,7\n"
               "10,4700,1,2,3,4,5,6\n"
               "18,4710,1,2,3,4,5,6\n");
    // Flushes the text to disk before the simulator is started on the file.
    data.close();
    Simulator sim({"--data", data.fileName(), "--fault", "burst"});
    PMVXComms link;
    QVERIFY(connectLink(sim, link));
    // Attached before countData(), so the expected three messages also show that counting emits
    // none of its own.
    QSignalSpy messages(&link, &PMVXComms::newMessage);
    LogCapture log;
    // Run first so that the total is in the config when the progress messages name it, as in "1 of
    // 3".
    QVERIFY(link.countData());
    QStringList lines;
    QVERIFY(link.readData(lines));
    // Each stored line comes back behind the address and a running number: the second,
    // "10,4700,1,2,3,4,5,6", becomes "$PMVXDATA,2,10,4700,1,2,3,4,5,6,*34".
    QCOMPARE(lines, (QStringList{"$PMVXDATA,1,1,1700000000,12.3456789,5,0.00001,-1.5,2,7,*02",
                                 "$PMVXDATA,2,10,4700,1,2,3,4,5,6,*34", "$PMVXDATA,3,18,4710,1,2,3,4,5,6,*3C"}));
    QCOMPARE(messages.count(), 3);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Reading dataset 1 of 3"));
    QCOMPARE(messages.at(2).at(0).toString(), QStringLiteral("Reading dataset 3 of 3"));
    QVERIFY(log.contains("Info: All data read"));
}

// When the data stops after four of ten datasets, the download must return false but keep those
// four, and report the stop with its own message instead of the general communication error.
void TestCommands::dumpThatStopsMidway()
{
    Simulator sim({"--generate", "10", "--fault", "stopafter=4"});
    PMVXComms link;
    link.setReadTimeouts(300, 1000);
    QVERIFY(connectLink(sim, link));
    QStringList lines;
    QVERIFY(!link.readData(lines));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(link.lastError, QStringLiteral("Communication error: the controller stopped sending data."));
}

// Lines that arrive mid-dump but are no dataset are not silence; only a long run of them ends
// the download, with its own message.
void TestCommands::unusableLinesMidDump_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("lines"); // datasets kept
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<int>("warnings"); // dataset sentences that could not be read, bad checksums included

    const QString unreadable = QStringLiteral("Communication error: the controller sends unreadable data.");
    QTest::newRow("3 bad checksums") << QStringList{"unusable=badchecksum:3"} << 10 << QString() << 3;
    // Unrelated sentences are passed over without the warning counted here, so 0 is expected where
    // three bad checksums give 3.
    QTest::newRow("3 unrelated sentences") << QStringList{"unusable=unrelated:3"} << 10 << QString() << 0;
    QTest::newRow("3 short datasets") << QStringList{"unusable=short:3"} << 10 << QString() << 3;
    QTest::newRow("3 datasets of words") << QStringList{"unusable=nonnumeric:3"} << 10 << QString() << 3;
    QTest::newRow("3 over-long lines") << QStringList{"unusable=overlong:3"} << 10 << QString() << 0;
    QTest::newRow("100 in a row") << QStringList{"unusable=badchecksum:100@4"} << 10 << QString() << 100;
    // Together with the row above this fixes the limit: 100 unusable lines in a row are tolerated,
    // the 101st ends the download. The four datasets received before the run are kept.
    QTest::newRow("101 in a row") << QStringList{"unusable=unrelated:101@4"} << 4 << unreadable << 0;
    // There are 200 unusable lines in total, but the dataset between the two runs starts the count
    // afresh, so the download completes. Only the short datasets are warned about, hence 100.
    QTest::newRow("100, a dataset, 100") << QStringList{"unusable=unrelated:100@4", "unusable=short:100@5"} << 10
                                         << QString() << 100;
    // Silence is counted on its own: unusable lines between the waits do not make it longer.
    QTest::newRow("unusable lines, then silence")
        << QStringList{"unusable=mixed:20@4", "stopafter=4"} << 4
        << QStringLiteral("Communication error: the controller stopped sending data.") << 12;
}

// Puts unusable lines into a download of ten datasets and checks that it loses none of the good
// ones.
void TestCommands::unusableLinesMidDump()
{
    QFETCH(QStringList, faults);
    QFETCH(int, lines);
    QFETCH(QString, lastError);
    QFETCH(int, warnings);

    QStringList args{"--generate", "10"};
    for (const QString& fault : faults)
        args << "--fault" << fault;
    Simulator sim(args);
    PMVXComms link;
    link.setReadTimeouts(300, 1000);
    QVERIFY(connectLink(sim, link));
    LogCapture log;
    QStringList dump;
    // The download must succeed exactly in the rows that expect no error.
    QCOMPARE(link.readData(dump), lastError.isEmpty());
    QCOMPARE(link.lastError, lastError);
    QCOMPARE(dump.size(), lines);
    // The numbers must run from 1 without gaps or repeats. The comma after %1 matters: without it
    // "$PMVXDATA,1" would also match dataset 10.
    for (int i = 0; i < dump.size(); ++i)
        QVERIFY2(dump.at(i).startsWith(QString("$PMVXDATA,%1,").arg(i + 1)), qPrintable(dump.at(i)));
    // Counts just the warnings that quote a line starting with "$PMVXDATA,", so the skipping of
    // other sentences does not disturb the number.
    int skipped = 0;
    for (const QString& line : log.lines())
        skipped += line.startsWith("Warning: Data: not a dataset, skipped: \"$PMVXDATA,") ? 1 : 0;
    QCOMPARE(skipped, warnings);
}

void TestCommands::closedPort_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("lastError");
    // Expected from the commands that check the port before they write.
    const QString portError = QStringLiteral("Please open serial port first.");
    QTest::newRow("getSettings") << Command::GetSettings << portError;
    QTest::newRow("getVersion") << Command::GetVersion << portError;
    QTest::newRow("readConfig") << Command::ReadConfig << portError;
    QTest::newRow("countData") << Command::CountData << portError;
    // Without the check the write fails; the commands that clear the error leave it empty.
    QTest::newRow("beep") << Command::Beep << QStringLiteral("earlier failure");
    QTest::newRow("setConfig") << Command::SetConfig << QString();
    QTest::newRow("setTime") << Command::SetTime << QString();
    QTest::newRow("eraseData") << Command::EraseData << QString();
    QTest::newRow("readData") << Command::ReadData << QString();
    QTest::newRow("off") << Command::Off << QString();
    QTest::newRow("reboot") << Command::Reboot << QString();
    QTest::newRow("reset") << Command::Reset << QString();
}

// Runs each command on a link that was never opened. All must fail, either at the port check or at
// the write.
void TestCommands::closedPort()
{
    QFETCH(Command, command);
    QFETCH(QString, lastError);

    PMVXComms link;
    // Separates commands that keep an older error, such as beep, from those that clear it before
    // their write fails.
    link.lastError = QStringLiteral("earlier failure");
    LogCapture log;
    QVERIFY(!run(link, command));
    QCOMPARE(link.lastError, lastError);
    if (lastError.startsWith("Please"))
        QVERIFY(log.contains("Warning: " + lastError));
    else
        QVERIFY(log.contains("Warning: writeLine error, bytes don't match."));
    // After a failed write no read may be attempted, as it would only wait for a reply that cannot
    // come.
    QVERIFY(!log.lines().join('\n').contains("readLine"));
}

// Replies the simulated controller never sends, queued on the line before the command runs.
void TestCommands::scriptedReplies_data()
{
    // Rows that test how replies are matched. Many differ from an accepted reply by a few
    // characters, to show where a whole text must match and where its beginning is enough.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QList<QByteArray>>("replies"); // sentence bodies
    QTest::addColumn<bool>("result");
    QTest::addColumn<QVariantMap>("config"); // "lines": datasets kept by a download

    const QByteArray battery("PMVXBATTERY,3.80,");
    const QByteArray version("PMVXMSG,1700000000,PMVXVER,,FW 3");
    // The battery reply alone is enough for success. Firmware and time then keep the values "old"
    // and 42 that scriptedReplies() sets beforehand.
    QTest::newRow("getVersion, battery only")
        << Command::GetVersion << QList<QByteArray>{battery} << true
        << QVariantMap{{"firmware", "old"}, {"controllerTime", 42}, {"batteryVoltage", 3.8}};
    QTest::newRow("getVersion, version message too short")
        << Command::GetVersion << QList<QByteArray>{"PMVXMSG,1700000000,PMVXVER", battery} << true
        << QVariantMap{{"firmware", "old"}, {"batteryVoltage", 3.8}};
    QTest::newRow("getVersion, other message first")
        << Command::GetVersion << QList<QByteArray>{"PMVXMSG,1,PMVXSTATUS,,IDLE", version, battery} << true
        << QVariantMap{{"firmware", "FW 3"}, {"controllerTime", 1700000000}};
    // Three version messages use up the three reads, so the battery is not reached. The firmware
    // is already stored by then although the command fails.
    QTest::newRow("getVersion, battery fourth")
        << Command::GetVersion << QList<QByteArray>{version, version, version, battery} << false
        << QVariantMap{{"firmware", "FW 3"}, {"batteryVoltage", 0.0}};
    // Text in a number field does not reject the reply: "abc" is stored as 2147483647, the largest
    // signed 32-bit value, and the command succeeds.
    QTest::newRow("getSettings, not a number")
        << Command::GetSettings << QList<QByteArray>{"PMVXSETTINGS,abc,5000,1500,30"} << true
        << QVariantMap{{"recLedOn", 2147483647}, {"e1FirmwareVersion", 29}};
    // A reply with three fields is passed over and the next one is used: recLedOn ends as 0, from
    // the second sentence, not 1.
    QTest::newRow("getSettings, three fields then four")
        << Command::GetSettings << QList<QByteArray>{"PMVXSETTINGS,1,5000,1500", "PMVXSETTINGS,0,5000,1500,30"} << true
        << QVariantMap{{"recLedOn", 0}, {"timeLapseTimeout", 30}};
    // setConfig accepts this message in place of a PMVXCLOCK reply. The setTime row further down
    // gets the same message and must fail.
    QTest::newRow("setConfig, clock set by message")
        << Command::SetConfig
        << QList<QByteArray>{"PMVXSETTINGS,1,5000,10000,30,29", "PMVXMSG,1700000000,PMVXSETRTC,,TIME SET"} << true
        << QVariantMap{{"timeLapseInterval", 10000}, {"responses", "PMVXSETTINGS response|PMVXMSG TIME SET response"}};
    QTest::newRow("setConfig, TIME SET must equal")
        << Command::SetConfig
        << QList<QByteArray>{"PMVXSETTINGS,1,5000,10000,30,29", "PMVXMSG,1700000000,PMVXSETRTC,,TIME SET NOW"} << false
        << QVariantMap{{"responses", "PMVXSETTINGS response"}};
    // Prefix tests: addresses, the version message's request name, the clock status, the end text.
    QTest::newRow("getSettings, address begins with")
        << Command::GetSettings << QList<QByteArray>{"PMVXSETTINGS2,0,100,200,5"} << true
        << QVariantMap{{"recLedOn", 0}, {"timeLapseTimeout", 5}, {"e1FirmwareVersion", 29}};
    // "PMVXVERSION" passes because only the beginning of the request name is compared.
    QTest::newRow("getVersion, request name begins with PMVXVER")
        << Command::GetVersion << QList<QByteArray>{"PMVXMSG,7,PMVXVERSION,,FW 4", battery} << true
        << QVariantMap{{"firmware", "FW 4"}, {"controllerTime", 7}};
    QTest::newRow("setTime, status begins with A")
        << Command::SetTime << QList<QByteArray>{"PMVXCLOCK,2023,11,14,22,13,20,0,AX,"} << true
        << QVariantMap{{"responses", "PMVXCLOCK response"}};
    QTest::newRow("countData, address begins with")
        << Command::CountData << QList<QByteArray>{"PMVXNUMDATAS,4,"} << true << QVariantMap{{"datasetCount", 4}};
    QTest::newRow("setTime, message not accepted")
        << Command::SetTime << QList<QByteArray>{"PMVXMSG,1700000000,PMVXSETRTC,,TIME SET"} << false << QVariantMap();
    QTest::newRow("setTime, clock status not A")
        << Command::SetTime << QList<QByteArray>{"PMVXCLOCK,2023,11,14,22,13,20,0,V,"} << false << QVariantMap();
    // None of the four BUSY messages may be taken for the end of the erase.
    QTest::newRow("eraseData, not complete")
        << Command::EraseData << QVector<QByteArray>(4, "PMVXMSG,1,PMVXFORMAT,,BUSY").toList() << false
        << QVariantMap();
    // This row and the next two each add one letter to a different part of the accepted reply: the
    // address, the request name and the text. All three must be refused, so eraseData compares
    // whole strings.
    QTest::newRow("eraseData, address must equal")
        << Command::EraseData << QList<QByteArray>{"PMVXMSGX,1,PMVXFORMAT,,COMPLETE"} << false << QVariantMap();
    QTest::newRow("eraseData, request name must equal")
        << Command::EraseData << QList<QByteArray>{"PMVXMSG,1,PMVXFORMATX,,COMPLETE"} << false << QVariantMap();
    QTest::newRow("eraseData, text must equal")
        << Command::EraseData << QList<QByteArray>{"PMVXMSG,1,PMVXFORMAT,,COMPLETED"} << false << QVariantMap();
    // "BOOTING" is accepted for its beginning, whereas the off row below refuses "POWER OFF NOW".
    QTest::newRow("reboot, text begins with BOOT")
        << Command::Reboot << QList<QByteArray>{"PMVXMSG,1,PMVXREBOOT,BOOTING,"} << true << QVariantMap();
    QTest::newRow("off, text must equal")
        << Command::Off << QList<QByteArray>{"PMVXMSG,1,PMVXOFF,POWER OFF NOW,"} << false << QVariantMap();
    QTest::newRow("countData") << Command::CountData << QList<QByteArray>{"PMVXNUMDATA,12,"} << true
                               << QVariantMap{{"datasetCount", 12}};
    // Of the two datasets only number 1 is kept, and the one numbered 0 does not make the download
    // fail.
    QTest::newRow("readData, number 0 not kept")
        << Command::ReadData
        << QList<QByteArray>{"PMVXDATA,0,0,1,1,2,3,4,5,6,", "PMVXDATA,1,1,1,1,2,3,4,5,6,",
                             "PMVXMSG,1,PMVXDUMP,,DATA END"}
        << true << QVariantMap{{"lines", 1}};
    QTest::newRow("readData, end text begins with DATA END")
        << Command::ReadData << QList<QByteArray>{"PMVXDATA,1,1,1,1,2,3,4,5,6,", "PMVXMSG,1,PMVXDUMP,,DATA END 1,"}
        << true << QVariantMap{{"lines", 1}};
    // An end message with no dataset before it is a successful, empty download.
    QTest::newRow("readData, end before any data")
        << Command::ReadData << QList<QByteArray>{"PMVXMSG,1,PMVXDUMP,,DATA END"} << true << QVariantMap{{"lines", 0}};
}

// Plays prepared replies to the link. They are on the line before the request goes out, so they do
// not depend on what the command sends.
void TestCommands::scriptedReplies()
{
    QFETCH(Command, command);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, result);
    QFETCH(QVariantMap, config);

    // Declared before the link, so the pseudo-terminal is closed only after the link has been
    // destroyed.
    DeviceSide device;
    QVERIFY(device.isValid());
    setConfiguredPorts({device.device()});
    PMVXComms link;
    // Short limits, because many rows expect the command to run out of replies and wait in vain.
    link.setReadTimeouts(300, 300);
    // Recognisable starting values: a row that expects them back proves that the reply left these
    // fields alone.
    link.config.firmware = QStringLiteral("old");
    link.config.controllerTime = 42;
    QVERIFY(link.open(device.device()));
    QList<QByteArray> lines;
    for (const QByteArray& body : replies)
        lines.append(sentence(body));
    device.send(lines);
    // Waits for the writing thread, which pauses 20 ms before each sentence. Without it the
    // command could start while replies are still being written, and the short read limits might
    // expire.
    device.waitSent();

    QStringList dump;
    LogCapture log;
    QCOMPARE(run(link, command, &dump), result);
    QVariantMap actual = configValues(link.config);
    // Adds two results that are not part of the config, so a row can check them through the same
    // map. The success lines are joined with "|" in the order they were logged.
    actual.insert("lines", dump.size());
    actual.insert("responses", successLines(log).join('|'));
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        QCOMPARE(actual[it.key()].toString(), it.value().toString());
}

MAROVEX_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
