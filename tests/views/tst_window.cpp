#include "fakeappcontroller.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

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
    }

private:
    testenv::IsolatedHome home;
};

QUICK_TEST_MAIN_WITH_SETUP(views_window, WindowTestSetup)

#include "tst_window.moc"
