/*
 * Tests what AppController and its QML window expect of each other: member names and order, signal
 * connections, argument values and the thread on which reports arrive. A small window embedded as
 * QML text emits the job signals, and its progress functions append their name and arguments to
 * the property "calls", which the tests read back. init() builds and connects a new window and
 * controller for each test row, and cleanup() takes them down in a fixed order. Reports emitted by
 * worker threads reach "calls" only once the main thread processes events, so tests that start
 * jobs drain the pool or spin the event loop before they compare. Log messages are gathered on the
 * side in a list guarded by a mutex.
 */
#include "appcontroller.h"

#include "../sensors/sensorfixture.h"
#include "paths.h"

#include "testenv.h"

#include <QEventLoop>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

namespace {

// The window's side of the contract: the job signals it emits and the progress
// functions it offers; every call of a function is recorded in "calls".
const char* const testWindowQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: w
    visible: false
    property var calls: []
    signal copyFiles(string card1, string card2, string card3, string targetDir, string templatePath, string projectName)
    signal eraseCards(string card1, string card2, string card3, bool eraseCards, bool createSyncConfig)
    signal copyData(string port, string targetDir, string projectName)
    signal readCameraSettings(string port)
    signal saveCameraSettings(string port, string date, int recLedOn, double videoLoggingIntervalSeconds,
                              double timelapseIntervalSeconds, double timelapseTimeoutMinutes, int e1FirmwareVersion)
    signal resetCameraSettings(string port)
    signal eraseMemory(string port, bool force)
    signal checkEraseMemory(string port)
    signal exitApp()
    signal matchSensorData(string takesDir, string csvDir, double tolerance, bool force, string offset, int maxOffset)
    signal suggestSensorMatch(string csvDir, string takesDir)
    signal stitchPhotos(string targetDir)
    signal stitchVideos(string targetDir)
    signal cancelStitching()
    signal cancelCopy()

    function record(name, args) {
        var c = calls
        c.push([name].concat(Array.prototype.slice.call(args)))
        calls = c
    }
    function updateCardProgress(cardNumber, from, to, value, text) { record("updateCardProgress", arguments) }
    function updateDataProgress(from, to, value, text) { record("updateDataProgress", arguments) }
    function updateCameraSettingsProgress(from, to, value, text) { record("updateCameraSettingsProgress", arguments) }
    function updateFirmwareProgress(from, to, value, text) { record("updateFirmwareProgress", arguments) }
    function updateCameraSettings(firmware, battery, date, recLedOn, videoLoggingInterval, timelapseInterval,
                                  timelapseTimeout, e1FirmwareVersion) { record("updateCameraSettings", arguments) }
    function updateProfiles(periods, errors) { record("updateProfiles", arguments) }
    function mountsChanged() { record("mountsChanged", arguments) }
    function showSensorMatchSuggestion(text) { record("showSensorMatchSuggestion", arguments) }
    function updateStitchProgress(from, to, value, text) { record("updateStitchProgress", arguments) }
    function updateCopyProgress(percent) { record("updateCopyProgress", arguments) }
    function updateEraseCheckProgress(cardNumber, from, to, value, text) { record("updateEraseCheckProgress", arguments) }
    function eraseCheckFinished(result) { record("eraseCheckFinished", arguments) }
    function eraseMemoryChecked(safe, text) { record("eraseMemoryChecked", arguments) }
    function updateCardOutcome(cardNumber, outcome) { record("updateCardOutcome", arguments) }
    function updateStitchOutcome(outcome) { record("updateStitchOutcome", arguments) }
    function updateDataOutcome(outcome) { record("updateDataOutcome", arguments) }
    function updateCameraSettingsOutcome(outcome) { record("updateCameraSettingsOutcome", arguments) }
    function updateFirmwareOutcome(outcome) { record("updateFirmwareOutcome", arguments) }
    function updateEraseCheckOutcome(cardNumber, outcome) { record("updateEraseCheckOutcome", arguments) }
    function fire(name, args) { w[name].apply(w, args) }
}
)";

// Messages logged since the last init(), oldest first. At file scope because a Qt message handler
// is a plain function pointer and cannot carry an object.
QStringList captured;
QMutex capturedMutex; // workers log from their own threads

// Runs on whichever thread logs, hence the lock. It does not pass the message on, so while it is
// installed nothing is printed and QtTest's own handler, with QTest::ignoreMessage(), sees none of
// it.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&capturedMutex);
    captured << message;
}

// Each recorded call as text, so numbers compare alike whatever their type.
QList<QStringList> recordedCalls(QObject* window)
{
    QVariant calls = window->property("calls");
    // A "property var" holding a JavaScript array reads back as a QJSValue; toVariant() turns it
    // into nested QVariantLists. A value that already is a list skips this step.
    if (calls.userType() == qMetaTypeId<QJSValue>())
        calls = calls.value<QJSValue>().toVariant();
    QList<QStringList> result;
    for (const QVariant& call : calls.toList()) {
        QStringList texts;
        for (const QVariant& part : call.toList())
            texts << part.toString();
        result << texts;
    }
    return result;
}

// The expected counterpart of one entry of recordedCalls(): texts("updateDataProgress", {0, 4, 2,
// "Downloading"}) gives the five strings "updateDataProgress", "0", "4", "2", "Downloading".
QStringList texts(const QString& name, const QVariantList& args)
{
    QStringList result{name};
    for (const QVariant& a : args)
        result << a.toString();
    return result;
}

// Emits one of the controller's signals (or calls a slot) by name with QVariant arguments.
bool invokeWithVariants(QObject* target, const char* name, const QVariantList& args)
{
    // Entries left at their default are empty, and invokeMethod() takes the first empty one as the
    // end of the arguments. Eight are enough for the longest signal here, updateCameraSettings.
    // Q_ARG keeps only the address of args[i], which holds because the direct call ends before
    // args goes away.
    QGenericArgument a[8];
    for (int i = 0; i < args.size() && i < 8; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    // The method is looked up by name and parameter types, so this finds only members whose
    // parameters are QVariant throughout; otherwise it returns false and calls nothing.
    return QMetaObject::invokeMethod(target, name, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                     a[7]);
}

} // namespace

// QtTest runs the private slots in the order of their declaration, with init() before and
// cleanup() after each data row. A slot ending in _data runs ahead of init(), when window and
// controller are still null, so such a function may use only tmp, the engine and free functions.
class TestContract : public QObject {
    Q_OBJECT

    QQmlEngine engine;
    // Lives as long as the test object, not just one row: the folders filled in
    // windowJobsReachSlots_data() must still be there when the rows run.
    QTemporaryDir tmp;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QQuickWindow> window;
    // The handler that init() replaced, kept so that cleanup() can put it back.
    QtMessageHandler previousHandler = nullptr;

    // Emits a window signal by name through the QML function "fire", which spreads args over the
    // signal's parameters. The emission is synchronous, so a directly connected controller slot
    // has returned by the time this does. A failing QVERIFY leaves only this helper: the failure
    // is recorded, but the calling test goes on.
    void fire(const QString& name, const QVariantList& args)
    {
        QVERIFY(QMetaObject::invokeMethod(window.get(), "fire", Q_ARG(QVariant, name), Q_ARG(QVariant, args)));
    }

private slots:
    void init()
    {
        // Needs no lock: captureMessage() is installed at the end of init() and removed in
        // cleanup(), so nothing appends at this point.
        captured.clear();
        QQmlComponent component(&engine);
        component.setData(testWindowQml, QUrl());
        // Null if the QML does not compile or its root is not a window; the check below then shows
        // the component's error text.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        controller = std::make_unique<AppController>();
        controller->init(window.get());
        // Installed last, so that messages from creating the window and the controller stay out of
        // captured. windowJobsReachSlots() compares the first captured message and relies on that.
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanup()
    {
        // The order matters: the controller goes while the window still exists, processEvents()
        // then delivers reports still queued for the window, and only after that is the window
        // deleted. The message handler stays in until the end, so late worker messages are still
        // captured.
        controller.reset(); // waits for its workers
        QCoreApplication::processEvents();
        window.reset();
        qInstallMessageHandler(previousHandler);
    }

    // Compares the complete list of signals, slots and invokable methods, so a missing,
    // additional, renamed or moved member fails. moc lists signals ahead of slots and keeps the
    // order of declaration within each group. A default argument on a slot adds a further entry
    // with the shorter signature, so it changes this list too.
    void membersInContractOrder()
    {
        // The scene reaches these by name and signature; their order is the published one.
        const QStringList expected = {
            "signal void updateCardProgress(QVariant,QVariant,QVariant,QVariant,QVariant)",
            "signal void updateDataProgress(QVariant,QVariant,QVariant,QVariant)",
            "signal void updateCameraSettingsProgress(QVariant,QVariant,QVariant,QVariant)",
            "signal void updateFirmwareProgress(QVariant,QVariant,QVariant,QVariant)",
            "signal void updateCameraSettings(QVariant,QVariant,QVariant,QVariant,QVariant,QVariant,QVariant,QVariant)",
            "signal void updateStitchProgress(QVariant,QVariant,QVariant,QVariant)",
            "signal void updateProfiles(QVariant,QVariant)",
            "signal void mountsChanged()",
            "signal void sensorMatchSuggested(QVariant)",
            "signal void updateCopyProgress(QVariant)",
            "signal void updateEraseCheckProgress(QVariant,QVariant,QVariant,QVariant,QVariant)",
            "signal void eraseCheckFinished(QVariant)",
            "signal void eraseMemoryChecked(QVariant,QVariant)",
            "signal void updateCardOutcome(QVariant,QVariant)",
            "signal void cardFileResult(QVariant,QVariant,QVariant,QVariant)",
            "signal void updateStitchOutcome(QVariant)",
            "signal void updateDataOutcome(QVariant)",
            "signal void updateCameraSettingsOutcome(QVariant)",
            "signal void updateFirmwareOutcome(QVariant)",
            "signal void updateEraseCheckOutcome(QVariant,QVariant)",
            "signal void copyFilesSummarized(CopyJobSummary)",
            "public QVariantList getDrives()",
            "public QVariantList getDevices()",
            "public QVariantList getTemplates()",
            "public QVariantMap getSettings()",
            "public void updateSettings(QVariantMap)",
            "public QVariant getMoviesLocation()",
            "public QVariant getVersion()",
            "public void setPort(QVariant)",
            "public void setCopyAgain(bool)",
            "public QString getBackupFolder()",
            "public void setBackupFolder(QString)",
            "public void copyFiles(QString,QString,QString,QString,QString,QString)",
            "public void copyData(QString,QString,QString)",
            "public void readCameraSettings(QString)",
            "public void resetCameraSettings(QString)",
            "public void turnOff(QString)",
            "public void updateFirmware(QString,QString)",
            "public void saveCameraSettings(QString,QString,int,double,double,double,int)",
            "public void eraseCards(QString,QString,QString,bool,bool)",
            "public void eraseMemory(QString,bool)",
            "public void checkEraseMemory(QString)",
            "public void exitApp()",
            "public void recvDataMessage(QString)",
            "public void recvSettingsMessage(QString)",
            "public void recvFirmwareMessage(QString)",
            "public void init(QQuickWindow*)",
            "public void turnOffWorker(QString)",
            "public void stitchPhotos(QString)",
            "public void stitchVideos(QString)",
            "public void cancelStitching()",
            "public void checkCardCopies(QString,QString,QString)",
            "public void cancelEraseCheck()",
            "public void openProfiles(QStringList)",
            "public void matchSensorData(QString,QString,double,bool,QString,int)",
            "public bool hasSensorData(QString)",
            "public void suggestSensorMatch(QString,QString)",
            "public void cancelCopy()",
            "public QVariant getSettingsFilePath()",
            "public QVariantMap getWindowGeometry()",
            "public void setWindowGeometry(QVariantMap)",
            "private QString getTemplateJpg()",
            "private void copyDataWorker(QString&,QString,QString)",
            "private void readSettingsWorker(QString)",
            "private void resetCameraSettingsWorker(QString)",
            "private void eraseMemoryWorker(QString,bool)",
            "private void checkEraseMemoryWorker(QString)",
            "private void saveCameraSettingsWorker(QString,QString,PMVXConfig)",
            "private void updateFirmwareWorker(QString,QString)",
            "private void stitchPhotosWorker(QString)",
            "private void stitchVideosWorker(QString)",
            "private void matchSensorDataWorker(QString,QString,double,bool,QString,int)",
            "private void suggestSensorMatchWorker(QString,QString)",
        };
        const QMetaObject& mo = AppController::staticMetaObject;
        QStringList actual;
        // Starting at methodOffset() leaves out what is inherited from QObject, such as
        // destroyed() and deleteLater().
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            // Signals are tested for first because their access is public as well; they would
            // otherwise be listed as "public". Whatever is neither a signal nor public is labelled
            // "private".
            const char* kind = m.methodType() == QMetaMethod::Signal ? "signal"
                               : m.access() == QMetaMethod::Public   ? "public"
                                                                     : "private";
            // For example "public", "QVariant" and "getVersion()" become "public QVariant
            // getVersion()". The signature is moc's normalized form, without const references or
            // parameter names, so the expected list must be written that way.
            actual << QString::fromLatin1(kind) + ' ' + m.typeName() + ' ' + m.methodSignature();
        }
        QCOMPARE(actual, expected);
    }

    // The window's place and size between runs: four whole numbers in the INI file, or nothing.
    void windowGeometryInIni()
    {
        // A second view on the settings file, used to prepare and inspect it apart from the
        // controller. Each sync() below writes pending changes out and takes in those made
        // elsewhere, so both sides see the same state.
        QSettings ini(getIniFilePath(), QSettings::IniFormat);
        for (const char* key : {"WindowX", "WindowY", "WindowWidth", "WindowHeight"})
            ini.remove(QLatin1String(key));
        ini.sync();
        QCOMPARE(controller->getWindowGeometry(), QVariantMap());
        // The negative x is deliberate test data: a position left of the screen's origin has to
        // survive the round trip and not count as missing.
        const QVariantMap geometry{{"x", -12}, {"y", 30}, {"width", 800}, {"height", 700}};
        controller->setWindowGeometry(geometry);
        ini.sync();
        QCOMPARE(ini.value("WindowX").toInt(), -12);
        QCOMPARE(ini.value("WindowHeight").toInt(), 700);
        QCOMPARE(controller->getWindowGeometry(), geometry);
        controller->setWindowGeometry({{"x", 1}, {"y", 2}}); // incomplete: nothing is written
        QCOMPARE(controller->getWindowGeometry(), geometry);
        // One value that is not a number spoils the whole geometry: the other three keys are still
        // valid, yet the result is an empty map and not a partial one.
        ini.setValue("WindowWidth", "wide");
        ini.sync();
        QCOMPARE(controller->getWindowGeometry(), QVariantMap());
    }

    // Each row names a window signal, its arguments and the traces its job must leave.
    // expectedPort "before" means the slot leaves the controller's port alone, since the test sets
    // that text beforehand. An expectedLog without text means the log is not checked.
    void windowJobsReachSlots_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expectedPort");
        QTest::addColumn<QString>("expectedLog");
        // The window functions the job's own reports reach, separated by commas.
        QTest::addColumn<QString>("reportedThrough");

        // This path is never created, so jobs given it as a card or takes folder find nothing to
        // work on and end quickly.
        const QString none = tmp.filePath(QStringLiteral("no-such-card"));
        const QString target = tmp.filePath(QStringLiteral("target"));
        // A port name no system has, so a real task fails at once.
        QTest::newRow("copyFiles") << "copyFiles" << QVariantList{none, none, none, target, QString(), "reef"}
                                   << "before"
                                   << "Start."
                                   << "updateCardOutcome,updateCardProgress";
        QTest::newRow("copyData") << "copyData" << QVariantList{"marovex-test-a", target, "reef"} << "marovex-test-a"
                                  << ""
                                  << "updateDataOutcome,updateDataProgress";
        QTest::newRow("readCameraSettings")
            << "readCameraSettings" << QVariantList{"marovex-test-b"} << "marovex-test-b"
            << ""
            << "updateCameraSettingsOutcome,updateCameraSettingsProgress";
        QTest::newRow("resetCameraSettings")
            << "resetCameraSettings" << QVariantList{"marovex-test-c"} << "marovex-test-c"
            << ""
            << "updateCameraSettingsOutcome,updateCameraSettingsProgress";
        QTest::newRow("eraseMemory") << "eraseMemory" << QVariantList{"marovex-test-d", false} << "marovex-test-d"
                                     << ""
                                     << "updateDataOutcome,updateDataProgress";
        // This job answers with a single verdict through eraseMemoryChecked, not through the data
        // progress and outcome functions that eraseMemory uses.
        QTest::newRow("checkEraseMemory") << "checkEraseMemory" << QVariantList{"marovex-test-f"} << "marovex-test-f"
                                          << ""
                                          << "eraseMemoryChecked";
        // Saving does not record its port.
        QTest::newRow("saveCameraSettings")
            << "saveCameraSettings" << QVariantList{"marovex-test-e", "2026-12-17 10:00:00", 1, 0.25, 7.9, 90.5, 2}
            << "before"
            << ""
            << "updateCameraSettingsOutcome,updateCameraSettingsProgress";
        // No card chosen: each card is refused, and no port is involved.
        QTest::newRow("eraseCards") << "eraseCards" << QVariantList{"", "", "", false, false} << "before"
                                    << ""
                                    << "updateCardOutcome,updateCardProgress";
        // The takes folder comes first here and the CSV folder second; suggestSensorMatch below
        // takes them the other way round.
        QTest::newRow("matchSensorData") << "matchSensorData" << QVariantList{none, target, 2.0, false, QString(), -1}
                                         << "before"
                                         << ""
                                         << "updateDataOutcome,updateDataProgress";
        // A video take shot on the day a download logs.
        const QString takes = tmp.filePath(QStringLiteral("takes"));
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        const qint64 t = sensorfixture::cameraStart();
        int number = 0;
        // The take and the sensor sentences share the start time t, which puts them on the same
        // day. The && stops at the first failure, so no CSV files are written when the take could
        // not be.
        const bool made =
            sensorfixture::writeVideoTake(takes, "V0010001", t) &&
            writeCsvFiles(sensorfixture::periodSentences(t, 30, {{'v', t + 20, {}}}, &number), data, QString())
                .error.isEmpty();
        // Stops before the remaining rows are added: without both folders filled, the suggestion
        // row would fail for a reason that has nothing to do with the connection it tests.
        QVERIFY(made);
        QTest::newRow("suggestSensorMatch") << "suggestSensorMatch" << QVariantList{data, takes} << "before"
                                            << ""
                                            << "showSensorMatchSuggestion";
        QTest::newRow("stitchPhotos") << "stitchPhotos" << QVariantList{""} << "before"
                                      << "Please choose destination"
                                      << "updateStitchOutcome,updateStitchProgress";
        QTest::newRow("stitchVideos") << "stitchVideos" << QVariantList{""} << "before"
                                      << "Please choose destination"
                                      << "updateStitchOutcome,updateStitchProgress";
    }

    // Follows a job the whole way: the window's signal, the controller's slot, the worker in the
    // pool, and the reports back into the window's "calls".
    void windowJobsReachSlots()
    {
        QFETCH(QString, signal);
        QFETCH(QVariantList, args);
        QFETCH(QString, expectedPort);
        QFETCH(QString, expectedLog);
        QFETCH(QString, reportedThrough);

        // A marker no slot would set by itself. A slot that records its port overwrites it, and
        // one that does not leaves it for the comparison below.
        controller->port = QStringLiteral("before");
        fire(signal, args);
        // Recorded on the main thread before the slot returns.
        QCOMPARE(controller->port, expectedPort);
        // Draining the pool has to come first: once the workers are done, their reports all wait
        // in the main thread's queue, and one processEvents() delivers them. The other way round,
        // a report made in between would be missed.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(); // the workers' queued reports
        // value(0) gives an empty string when nothing was logged, so the comparison fails instead
        // of reading past the end. Only the first message is checked; later ones may follow
        // freely.
        if (!expectedLog.isEmpty())
            QCOMPARE(captured.value(0), expectedLog);
        // The slot ran its job: something reported, and only through the job's own channel.
        QSet<QString> channels;
        // A set, because how often and in what order a job reports is not fixed. Call names alone
        // are gathered, without their arguments.
        for (const QStringList& call : recordedCalls(window.get()))
            channels.insert(call.value(0));
        const QStringList expected = reportedThrough.split(QLatin1Char(','));
        // Equality in both directions: a channel that stayed silent fails the test just as one
        // that should not have been used. "updateDataOutcome,updateDataProgress" must match
        // exactly these two names.
        QCOMPARE(channels, QSet<QString>(expected.begin(), expected.end()));
    }

    // Quitting has no effect before an event loop runs, so the signal is fired by a zero timer
    // from inside loop.exec(). The loop then ends with 0 when exitApp() quits, or with 1 when the
    // fallback timer has to end it.
    void exitAppQuitsTheLoop()
    {
        QEventLoop loop;
        QTimer::singleShot(0, this, [this] { fire("exitApp", {}); });
        // The loop is the timer's context object, so the pending fallback is dropped when the loop
        // is destroyed and cannot fire during a later test.
        QTimer::singleShot(30000, &loop, [&loop] { loop.exit(1); }); // only if the wiring is missing
        QCOMPARE(loop.exec(), 0);
    }

    // The erase pop-up starts the check by name, as QML does, and the window gets its end with the map's keys.
    void checkCardCopiesByName()
    {
        window->setProperty("calls", QVariantList());
        // Q_ARG must name QString exactly, as checkCardCopies is found by its parameter types;
        // QVariant arguments would not match.
        QVERIFY(QMetaObject::invokeMethod(controller.get(), "checkCardCopies", Q_ARG(QString, ""), Q_ARG(QString, ""),
                                          Q_ARG(QString, "")));
        // Spins the event loop until the first call is recorded, or fails at QtTest's default
        // timeout. The check's answer may come from a worker, which needs that loop to be
        // delivered.
        QTRY_VERIFY(!window->property("calls").toList().isEmpty());
        // Read as raw values and not through recordedCalls(), because the argument is a map and a
        // map turned into a string would lose its contents.
        const QVariantList call = window->property("calls").toList().last().toList();
        QCOMPARE(call.value(0).toString(), QString("eraseCheckFinished"));
        const QVariantMap result = call.value(1).toMap();
        QCOMPARE(result.value("lines").toStringList(), QStringList());
        QCOMPARE(result.value("confirm").toBool(), false);
        QCOMPARE(result.value("cancelled").toBool(), false);
        // The list has one entry for each of the three card parameters, so its length does not
        // depend on what the check found.
        QCOMPARE(result.value("cards").toList().size(), 3);
    }

    // Covers the pairs whose signal and slot share one signature. matchSensorData and
    // suggestSensorMatch have no row here; windowJobsReachSlots() exercises them by running their
    // jobs.
    void everyConnectionMade_data()
    {
        QTest::addColumn<bool>("fromWindow");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");

        // The one signature serves as row name, signal and slot, so a row cannot name two
        // different members by mistake.
        auto row = [](bool fromWindow, const char* signature) {
            QTest::newRow(signature) << fromWindow << QByteArray(signature) << QByteArray(signature);
        };
        // QML's string, bool, int and double parameters appear as QString, bool, int and double in
        // the window's signatures. The text must match these types, or disconnect() will not find
        // the signal.
        row(true, "copyFiles(QString,QString,QString,QString,QString,QString)");
        row(true, "eraseCards(QString,QString,QString,bool,bool)");
        row(true, "copyData(QString,QString,QString)");
        row(true, "readCameraSettings(QString)");
        row(true, "saveCameraSettings(QString,QString,int,double,double,double,int)");
        row(true, "resetCameraSettings(QString)");
        row(true, "eraseMemory(QString,bool)");
        row(true, "checkEraseMemory(QString)");
        row(true, "exitApp()");
        row(true, "stitchPhotos(QString)");
        row(true, "stitchVideos(QString)");
        row(true, "cancelStitching()");
        row(true, "cancelCopy()");
        // Untyped parameters of a QML function are QVariant in its signature, which is why the
        // controller's signals below carry QVariant throughout, even for plain numbers.
        row(false, "updateCardProgress(QVariant,QVariant,QVariant,QVariant,QVariant)");
        row(false, "updateDataProgress(QVariant,QVariant,QVariant,QVariant)");
        row(false, "updateCameraSettingsProgress(QVariant,QVariant,QVariant,QVariant)");
        row(false, "updateFirmwareProgress(QVariant,QVariant,QVariant,QVariant)");
        row(false, "updateCameraSettings(QVariant,QVariant,QVariant,QVariant,QVariant,QVariant,QVariant,QVariant)");
        row(false, "updateProfiles(QVariant,QVariant)");
        row(false, "updateStitchProgress(QVariant,QVariant,QVariant,QVariant)");
        row(false, "mountsChanged()");
        row(false, "updateCopyProgress(QVariant)");
        row(false, "updateEraseCheckProgress(QVariant,QVariant,QVariant,QVariant,QVariant)");
        row(false, "eraseCheckFinished(QVariant)");
        row(false, "eraseMemoryChecked(QVariant,QVariant)");
        row(false, "updateCardOutcome(QVariant,QVariant)");
        row(false, "updateStitchOutcome(QVariant)");
        row(false, "updateDataOutcome(QVariant)");
        row(false, "updateCameraSettingsOutcome(QVariant)");
        row(false, "updateFirmwareOutcome(QVariant)");
        row(false, "updateEraseCheckOutcome(QVariant,QVariant)");
    }

    void everyConnectionMade()
    {
        QFETCH(bool, fromWindow);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);

        // disconnect() succeeds only for a connection that exists.
        const QByteArray sig = QByteArray::number(QSIGNAL_CODE) + signal;
        // Builds at run time what the SIGNAL() and SLOT() macros make from literals: a code digit
        // followed by the signature. For exitApp() this gives "2exitApp()" for the signal and
        // "1exitApp()" for the slot.
        const QByteArray slt = QByteArray::number(QSLOT_CODE) + slot;
        // The casts give both branches of the conditional a common type, as a window pointer and a
        // controller pointer have none the compiler would pick by itself. Removing a connection
        // does not disturb the next row, for which init() makes a new pair.
        QObject* sender = fromWindow ? static_cast<QObject*>(window.get()) : controller.get();
        QObject* receiver = fromWindow ? static_cast<QObject*>(controller.get()) : window.get();
        QVERIFY(QObject::disconnect(sender, sig.constData(), receiver, slt.constData()));
        QVERIFY(!QObject::disconnect(sender, sig.constData(), receiver, slt.constData())); // exactly once
    }

    void progressReachesWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("args");

        // The card number leads, followed by the range, the value and the text: card 2, 0 to 5,
        // now at 3.
        QTest::newRow("card") << "updateCardProgress" << QVariantList{2, 0, 5, 3, "Copying"};
        QTest::newRow("data") << "updateDataProgress" << QVariantList{0, 10, 10, "Done"};
        QTest::newRow("settings") << "updateCameraSettingsProgress" << QVariantList{0, 2, 1, "Reading settings ..."};
        QTest::newRow("firmware") << "updateFirmwareProgress" << QVariantList{0, 2, 2, "Update finished"};
        // Eight arguments, as many as invokeWithVariants() can pass.
        QTest::newRow("camera settings") << "updateCameraSettings"
                                         << QVariantList{"FW 2.1", 87, "2026-12-17 10:00:00", 1, 250, 7900, 90, 2};
        QTest::newRow("profiles") << "updateProfiles" << QVariantList{QVariantList{}, QStringList{"No file"}};
        QTest::newRow("stitching") << "updateStitchProgress" << QVariantList{0, 4, 1, "Stitching 2 of 4: IMG_0002"};
        QTest::newRow("data outcome") << "updateDataOutcome" << QVariantList{"failed"};
        QTest::newRow("settings outcome") << "updateCameraSettingsOutcome" << QVariantList{"refused"};
        QTest::newRow("firmware outcome") << "updateFirmwareOutcome" << QVariantList{"done"};
        QTest::newRow("erase check outcome") << "updateEraseCheckOutcome" << QVariantList{3, "warned"};
    }

    void progressReachesWindow()
    {
        QFETCH(QString, name);
        QFETCH(QVariantList, args);

        QVERIFY(invokeWithVariants(controller.get(), qPrintable(name), args));
        // The complete list is compared, so the window function must have run exactly once, with
        // its arguments in order. No events are processed first: emitted on the main thread, the
        // signal has to reach the window directly.
        QCOMPARE(recordedCalls(window.get()), QList<QStringList>{texts(name, args)});
    }

    void progressFromWorkerIsQueued()
    {
        // A worker's report waits for the main thread: the window is never called from the pool.
        std::thread worker([this] { emit controller->updateDataProgress(0, 4, 2, QStringLiteral("Downloading")); });
        // After join() the emission is certainly over, so the empty list below means that the
        // report is queued and not merely late.
        worker.join();
        QVERIFY(recordedCalls(window.get()).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(recordedCalls(window.get()),
                 QList<QStringList>{texts("updateDataProgress", {0, 4, 2, "Downloading"})});
    }

    // Each relay slot takes one status text and turns it into two calls on the window, the outcome
    // and then the progress.
    void relaySlots_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("outcomeFunction");
        QTest::addColumn<QString>("windowFunction");

        QTest::newRow("data") << "recvDataMessage"
                              << "updateDataOutcome"
                              << "updateDataProgress";
        QTest::newRow("settings") << "recvSettingsMessage"
                                  << "updateCameraSettingsOutcome"
                                  << "updateCameraSettingsProgress";
        QTest::newRow("firmware") << "recvFirmwareMessage"
                                  << "updateFirmwareOutcome"
                                  << "updateFirmwareProgress";
    }

    void relaySlots()
    {
        QFETCH(QString, slot);
        QFETCH(QString, outcomeFunction);
        QFETCH(QString, windowFunction);

        // The quotes inside the text check that the message is passed on unchanged.
        const QString message = QStringLiteral("Opening port \"x\" ...");
        QVERIFY(QMetaObject::invokeMethod(controller.get(), qPrintable(slot), Q_ARG(QString, message)));
        // A running job with the status text: value 1 in the range 0 to 2, its outcome just before it.
        QCOMPARE(recordedCalls(window.get()),
                 (QList<QStringList>{texts(outcomeFunction, {"running"}), texts(windowFunction, {0, 2, 1, message})}));
    }

    void cameraSettingsRounding_data()
    {
        QTest::addColumn<double>("videoSeconds");
        QTest::addColumn<double>("timelapseSeconds");
        QTest::addColumn<double>("timeoutMinutes");
        QTest::addColumn<int>("videoMs");
        QTest::addColumn<int>("timelapseMs");
        QTest::addColumn<int>("timeoutMin");

        // Seconds round to the nearest millisecond; minutes are cut toward zero.
        QTest::newRow("0.25 s, 7.9 s, 90.5 min") << 0.25 << 7.9 << 90.5 << 250 << 7900 << 90;
        // nextafter(0.3, 0.0) is the largest double below 0.3. Times 1000 it stays just under 300,
        // so cutting would give 299 where rounding gives 300. The 0.999 minutes show the opposite
        // rule, as they become 0 and not 1.
        QTest::newRow("a hair under 0.3 s")
            << std::nextafter(0.3, 0.0) << std::nextafter(0.3, 0.0) << 0.999 << 300 << 300 << 0;
        // Both products fall just below the whole millisecond in binary floating point.
        QTest::newRow("2.01 s, 8.11 s") << 2.01 << 8.11 << 60.0 << 2010 << 8110 << 60;
        // 0.0125 s is 12.5 ms and becomes 13; 0.0124 s is 12.4 ms and becomes 12.
        QTest::newRow("half a millisecond up, less down") << 0.0125 << 0.0124 << 5.0 << 13 << 12 << 5;
        QTest::newRow("whole values") << 1.0 << 60.0 << 5.0 << 1000 << 60000 << 5;
        // Zero passes through as zero: the conversion raises nothing to a minimum.
        QTest::newRow("zero") << 0.0 << 0.0 << 0.0 << 0 << 0 << 0;
    }

    void cameraSettingsRounding()
    {
        QFETCH(double, videoSeconds);
        QFETCH(double, timelapseSeconds);
        QFETCH(double, timeoutMinutes);
        QFETCH(int, videoMs);
        QFETCH(int, timelapseMs);
        QFETCH(int, timeoutMin);

        // A static function, so the conversion is checked without a port or a running job. The
        // leading 1 is the recording LED setting and the closing 2 the E1 firmware version, both
        // checked below.
        const PMVXConfig cfg =
            AppController::cameraSettingsConfig(1, videoSeconds, timelapseSeconds, timeoutMinutes, 2);
        // QCOMPARE wants the same type on both sides, hence the quint32 casts here and the
        // unsigned literals further down.
        QCOMPARE(cfg.videoLoggingInterval, quint32(videoMs));
        QCOMPARE(cfg.timeLapseInterval, quint32(timelapseMs));
        QCOMPARE(cfg.timeLapseTimeout, quint32(timeoutMin));
        QCOMPARE(cfg.recLedOn, 1u);
        QCOMPARE(cfg.e1FirmwareVersion, 2u);
        // Nothing else is filled in: the save task reads the clock itself.
        QVERIFY(cfg.firmware.isEmpty());
        QCOMPARE(cfg.controllerTime, 0);
        QCOMPARE(cfg.datasetCount, 0u);
        QCOMPARE(cfg.batteryVoltage, 0.0);
    }

    void directCalls()
    {
        controller->version = QStringLiteral("1.8.0");
        QCOMPARE(controller->getVersion(), QVariant(QStringLiteral("1.8.0")));
        controller->setPort(QVariant(QStringLiteral("ttyUSB0")));
        QCOMPARE(controller->port, QStringLiteral("ttyUSB0"));
        const QString movies = controller->getMoviesLocation().toString();
        // The added '/' asks for a folder inside the home; a neighbouring folder whose name merely
        // begins with the same text would not pass.
        QVERIFY2(movies.startsWith(QDir::homePath() + '/'), qPrintable(movies)); // the isolated home
    }

    // Uses a controller of its own beside the one from init(). With no window, init() must leave
    // appWindow null, and port and relay slots have to keep working, since signals are emitted
    // whether or not anything is connected.
    void nullWindowLeavesControllerUsable()
    {
        AppController lone;
        lone.init(nullptr);
        QCOMPARE(lone.appWindow, nullptr);
        lone.setPort(QStringLiteral("ttyUSB1"));
        QCOMPARE(lone.port, QStringLiteral("ttyUSB1"));
        QSignalSpy spy(&lone, &AppController::updateDataProgress);
        lone.recvDataMessage(QStringLiteral("still relays"));
        QCOMPARE(spy.count(), 1);
    }

    void poolRunsFourJobsAtOnce()
    {
        // Even where the core count is smaller, three card workers and one
        // controller job must not queue behind each other.
        QThreadPool* pool = QThreadPool::globalInstance();
        // The pool belongs to the whole process, so its limit is noted here and put back at the
        // end for whatever runs later.
        const int original = pool->maxThreadCount();
        // The controller from init() has already had its chance to raise the limit. Setting it to
        // 2, below the required 4, makes sure that the new controller's constructor is what raises
        // it again.
        pool->setMaxThreadCount(2);
        {
            AppController another;
            QVERIFY(pool->maxThreadCount() >= 4);
        }
        pool->setMaxThreadCount(original);
    }
};

// The window made in init() needs a QGuiApplication, which this variant of the macro creates. The
// temporary home is set up before it, so the INI file and the other folders below HOME that these
// tests touch are not the user's.
MAROVEX_GUI_TEST_MAIN(TestContract)
#include "tst_contract.moc"
