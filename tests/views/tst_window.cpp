#include "fakeappcontroller.h"
#include "findcontrol.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Lets the QML tests find controls the way a user names them.
class ControlFinder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* find(QObject* root, const QString& name) const { return findControl(root, name); }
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
    }

private:
    testenv::IsolatedHome home;
};

QUICK_TEST_MAIN_WITH_SETUP(views_window, WindowTestSetup)

#include "tst_window.moc"
