#pragma once

// The real window on the real application controller, as start-up wires them,
// for the end-to-end tests: controls found by objectName, clicked with the mouse.

#include "appcontroller.h"
#include "findcontrol.h"
#include "windowtypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <functional>

class WindowScene {
public:
    // Before the first scene: the style file the resources would carry, and the
    // organisation the file dialogs' fallback wants.
    static void prepareProcess()
    {
        qputenv("QT_QUICK_CONTROLS_CONF", MAROVEX_SOURCE_DIR "/src/views/qtquickcontrols2.conf");
        QCoreApplication::setOrganizationName(QStringLiteral("Marovex"));
    }

    WindowScene() { controller.version = QStringLiteral("1.8.0"); }
    ~WindowScene()
    {
        // Workers report to the controller: none may outlive it.
        QThreadPool::globalInstance()->waitForDone();
    }

    bool load()
    {
        registerWindowTypes();
        engine.rootContext()->setContextProperty(QStringLiteral("appController"), &controller);
        engine.load(QUrl::fromLocalFile(QStringLiteral(MAROVEX_SOURCE_DIR "/src/views/views/Main.qml")));
        const QList<QObject*> roots = engine.rootObjects();
        window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!window)
            return false;
        controller.init(window);
        return QTest::qWaitForWindowExposed(window);
    }

    QObject* control(const char* name) const
    {
        QObject* found = findControl(window, QString::fromLatin1(name));
        if (!found)
            qWarning("no control named %s", name);
        return found;
    }

    QVariant value(const char* name, const char* property) const
    {
        QObject* found = control(name);
        return found ? found->property(property) : QVariant();
    }

    bool set(const char* name, const char* property, const QVariant& newValue) const
    {
        QObject* found = control(name);
        return found && found->setProperty(property, newValue);
    }

    QVariant call(const char* function, const QVariantList& args = {}) const
    {
        QVariant result;
        QGenericArgument a[5];
        for (int i = 0; i < args.size() && i < 5; ++i)
            a[i] = Q_ARG(QVariant, args[i]);
        QMetaObject::invokeMethod(window, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3], a[4]);
        return result;
    }

    // Shows a tab and waits until its page has stopped moving.
    bool showTab(int index) const
    {
        static const char* pages[] = {"copyFilesPage", "copyDataPage", "settingsPage"};
        set("tabBar", "currentIndex", index);
        auto* page = qobject_cast<QQuickItem*>(control(pages[index]));
        return page && waitFor([page] { return qAbs(page->mapToScene(QPointF()).x()) < 0.5; });
    }

    // A mouse click in the middle of a visible, enabled control; false when it cannot take one.
    bool click(const char* name) const
    {
        auto* item = qobject_cast<QQuickItem*>(control(name));
        if (!item || !item->isVisible() || !item->isEnabled()) {
            qWarning("%s cannot be clicked", name);
            return false;
        }
        // A control below the fold of its page is scrolled into view first, as a user would; one just shown is
        // placed by its layout at the next frame.
        nextFrame();
        for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (at->metaObject()->indexOfMethod("showItem(QVariant)") >= 0) {
                QMetaObject::invokeMethod(at, "showItem", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item)));
                QTest::qWait(20);
                break;
            }
        }
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }

    // Waits for a frame of the window, before which the layouts have placed what changed.
    void nextFrame() const
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        swapped.wait(1000);
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    bool waitForValue(const char* name, const char* property, const QVariant& expected, int timeoutMs = 20000) const
    {
        const bool ok = waitFor([&] { return value(name, property) == expected; }, timeoutMs);
        if (!ok)
            qWarning("%s.%s is %s, not %s", name, property, qPrintable(value(name, property).toString()),
                     qPrintable(expected.toString()));
        return ok;
    }

    // Copy Data on the Copy Data tab with its first device into folder, as a user starts it; true once the
    // job has ended (the button back, the wait pop-up gone).
    bool downloadData(const QString& folder, const QString& projectName, int timeoutMs = 60000) const
    {
        if (!showTab(1))
            return false;
        set("devicesComboData", "currentIndex", 0);
        set("destinationDataText", "text", folder);
        set("projectNameDataText", "text", projectName);
        if (!click("copyDataButton"))
            return false;
        const auto ended = [this] {
            return value("copyDataButton", "enabled").toBool() && !value("waitPopup", "visible").toBool();
        };
        return waitFor(ended, timeoutMs);
    }

    AppController controller;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};
