#include "fakeappcontroller.h"
#include "findcontrol.h"
#include "testenv.h"
#include "windowtypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QtQuickTest>

// Lets the QML tests find controls the way a user names them.
class ControlFinder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* find(QObject* root, const QString& name) const { return findControl(root, name); }
    // Objects the engine is still creating in the background, as Qt's file dialog makes its folder model: one
    // still unfinished when its window or the engine goes is never freed.
    Q_INVOKABLE int incubatingObjects(QObject* item) const
    {
        QQmlEngine* engine = qmlEngine(item);
        QQmlIncubationController* controller = engine ? engine->incubationController() : nullptr;
        return controller ? controller->incubatingObjectCount() : 0;
    }
};

// Publishes the stand-in controller to every test scene, in an isolated home.
class WindowTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // The file dialogs' fallback warns without an organisation.
        QCoreApplication::setOrganizationName(QStringLiteral("Marovex"));
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("appController"), new FakeAppController(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("controlFinder"), new ControlFinder(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("sampleFolder"), makeSampleFolder());
        engine->rootContext()->setContextProperty(QStringLiteral("fixturesFolder"),
                                                  QStringLiteral(MAROVEX_SOURCE_DIR "/tests/views/fixtures"));
        registerWindowTypes(); // start-up does this before the scene is loaded
    }

private:
    // What a file dialog can choose: names with a blank, a percent and a hash, which its URLs encode.
    QString makeSampleFolder() const
    {
        QString folder = home.path() + QStringLiteral("/home/My Cards/100% done #2");
        QDir().mkpath(folder);
        for (const char* name : {"rig #1.kava", "fw 2%.hex"}) {
            QFile file(folder + '/' + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
        }
        return folder;
    }

    testenv::IsolatedHome home;
};

QUICK_TEST_MAIN_WITH_SETUP(views_window, WindowTestSetup)

#include "tst_window.moc"
