#include "app.h"

#include "appcontroller.h"
#include "appidentity.h"
#include "appscreen.h"
#include "logging.h"
#include "paths.h"
#include "stopsignals.h"
#include "windowtypes.h"

#include <QDebug>
#include <QException>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>
#include <utility>

const QString app_name = QStringLiteral("Marovex 360");
const QString app_version = QStringLiteral("1.8.0");

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Display options are read before the GUI application exists, since Qt takes
// the scale environment and the high-DPI attribute only at its creation.
void applyDisplayOptions(QSettings& settings, const AppScreen& screen)
{
    const bool autoScale = settings.value(QStringLiteral("EnableAutoScale"), false).toBool();
    if (autoScale)
        qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    settings.setValue(QStringLiteral("EnableAutoScale"), boolText(autoScale));

    const bool scaleFactor = settings.value(QStringLiteral("EnableScaleFactor"), true).toBool();
    if (scaleFactor)
        qputenv("QT_SCALE_FACTOR", QString::number(screen.scaleFactor, 'g', 6).toLocal8Bit());
    settings.setValue(QStringLiteral("EnableScaleFactor"), boolText(scaleFactor));

    const bool highDpi = settings.value(QStringLiteral("EnableHighDpiScaling"), true).toBool();
    if (highDpi)
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    settings.setValue(QStringLiteral("EnableHighDpiScaling"), boolText(highDpi));

    settings.setValue(QStringLiteral("AppVersion"), app_version);
    settings.setValue(QStringLiteral("AppName"), app_name);
    settings.sync();
}

// A stop signal ends the run as closing the window does, once no job runs: a job cut off
// mid-file or mid-update loses more than the wait costs. A copy job is cancelled, as its
// Cancel does: its cards stop after the file in flight.
void stopWhenIdle(AppController& controller, int signalNumber)
{
    qInfo().noquote() << StopSignalWatcher::signalName(signalNumber) << "received";
    if (controller.copyJobRunning()) {
        qInfo() << "Stop requested: cancelling the copy.";
        controller.cancelCopy();
    } else if (controller.stitchingRunning()) {
        // A take can keep the tools busy for minutes: the stitching stops with the take in hand.
        qInfo() << "Stop requested: cancelling the stitching.";
        controller.cancelStitching();
    } else if (controller.eraseCheckRunning()) {
        // Nothing is erased without it: the check only reads.
        qInfo() << "Stop requested: cancelling the check of the cards' copies.";
        controller.cancelEraseCheck();
    } else if (controller.runningJobs() > 0) {
        qInfo() << "Stop requested: waiting for the running job to finish.";
    }
    controller.whenIdle([] { QCoreApplication::quit(); });
}

// Without an OpenGL context (a virtual machine, a remote desktop, the offscreen platform) Qt Quick's default
// renderer aborts the whole program when it draws the first frame; the software renderer draws the same window.
// A renderer chosen in the environment is left as it is.
void chooseSceneRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE") ||
        !QQuickWindow::sceneGraphBackend().isEmpty())
        return;
    QOpenGLContext context;
    if (context.create())
        return;
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qInfo() << "No OpenGL context could be made: the window is drawn by Qt Quick's software renderer.";
}

// The first frame on the screen: the window has started. A threaded render loop may have queued the next frames'
// signals before the first reaches the main thread, so only the first is logged.
void logFirstFrame(QQuickWindow* window)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto logged = std::make_shared<bool>(false);
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection, logged] {
        if (std::exchange(*logged, true))
            return;
        qInfo() << "Window shown";
        QObject::disconnect(*connection);
    });
}

} // namespace

int runApplication(int argc, char** argv, const StartedHook& started)
{
    const char* executable = (argc > 0 && argv && argv[0]) ? argv[0] : "";
    setAppPathFromExecutable(QString::fromUtf8(executable, int(std::strlen(executable))));

    auto settings = std::make_unique<QSettings>(getIniFilePath(), QSettings::IniFormat);
    AppScreen screen(settings->value(QStringLiteral("ScaleFactor"), 1.0).toDouble());
    screen.init(argc, argv);

    try {
        applyDisplayOptions(*settings, screen);
    } catch (const QException& e) {
        qWarning() << e.what();
    }

    resetLog();
    qInstallMessageHandler(AppMessageHandler);
    qInfo() << "Application start";
    logEnvironment(app_name, app_version, screen);

    QCoreApplication::setApplicationName(app_name);
    QCoreApplication::setApplicationVersion(app_version);
    // The file dialogs' fallback warns without an organisation.
    QCoreApplication::setOrganizationName(QStringLiteral("Marovex"));
#ifdef Q_OS_LINUX
    // Wayland desktops match the window to its installed desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("marovex360"));
#endif

    auto app = std::make_unique<QGuiApplication>(argc, argv);
    setAppPathFromExecutable(QCoreApplication::applicationFilePath());

    chooseSceneRenderer();

    auto controller = std::make_unique<AppController>();
    controller->version = app_version;
    // Kept through the shutdown, so a second signal cannot cut the turn-off short.
    auto stopSignals = std::make_unique<StopSignalWatcher>();
    QObject::connect(stopSignals.get(), &StopSignalWatcher::stopRequested, controller.get(),
                     [&controller](int signalNumber) { stopWhenIdle(*controller, signalNumber); });

    registerWindowTypes();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("appController"), controller.get());
    engine->load(QUrl(QStringLiteral("qrc:/views/Main.qml")));

    const QList<QObject*> roots = engine->rootObjects();
    QQuickWindow* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    controller->init(window);
    if (window)
        logFirstFrame(window);
#ifndef Q_OS_MACOS
    // Without a window nothing could ever end the run here (a windowless macOS
    // application still quits from its menu), so end it at once, as a failure.
    if (!window) {
        qWarning() << "No main window: quitting";
        QTimer::singleShot(0, app.get(), [] { QCoreApplication::exit(-1); });
    }
#endif

    if (started)
        started(*engine, *controller);

    int exitCode = 0;
    try {
        exitCode = app->exec();
    } catch (const QException& e) {
        qWarning() << e.what();
        exitCode = -1;
    }

    // No job may outlive the controller: let running workers finish (and log) first.
    QThreadPool::globalInstance()->waitForDone();

    try {
        qInfo() << "Shutting down camera ...";
        const QString answering = controller->answeringPort();
        if (answering.isEmpty()) {
            qInfo() << "No camera connected";
        } else {
            controller->turnOffWorker(answering);
            qInfo() << "Camera shut down";
        }
    } catch (const QException& e) {
        qWarning() << e.what();
    }

    qInfo() << "Application end";
    engine.reset();
    controller.reset();
    stopSignals.reset();
    app.reset();
    settings.reset();
    return exitCode;
}
