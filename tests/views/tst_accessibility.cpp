// What a screen reader finds in the real window on the real application controller: the accessible tree walked in
// process from the window, as an assistive technology would, with each tab shown in turn and the dialogs open.
#include "testenv.h"
#include "windowscene.h"

#include <QAccessible>
#include <QQuickItem>
#include <QSet>

namespace {

// What a user operates or reads a job's state from: each needs a name of its own.
bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

struct Control {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool disabled = false;
    QObject* object = nullptr;

    QString describe() const
    {
        const QString id = object ? object->objectName() : QString();
        return QStringLiteral("%1 \"%2\" (role %3%4)")
            .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"), name)
            .arg(int(role))
            .arg(id.isEmpty() ? QString() : QStringLiteral(", objectName ") + id);
    }
};

// The interactive controls below an interface, every one a screen reader can reach by moving through the window
// (those scrolled out of view or on a tab not shown too); controls that are not shown at all are left out.
void collect(QAccessibleInterface* iface, QVector<Control>& controls, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 200)
        return;
    auto* item = qobject_cast<QQuickItem*>(iface->object());
    if (item && !item->isVisible())
        return;
    // A combo box's own text field is part of the combo box, which a screen reader names.
    QQuickItem* owner = item ? item->parentItem() : nullptr;
    if (owner && owner->inherits("QQuickComboBox") && owner->property("contentItem").value<QQuickItem*>() == item)
        return;
    if (interactive(iface->role()))
        // Qt Quick's accessible items leave their state's "disabled" unset; the item tells.
        controls.append({iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                         item && !item->isEnabled(), iface->object()});
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), controls, depth + 1);
}

// The window's controls by where they are: below one of the items, or (empty key) elsewhere in the window.
QMap<QString, QVector<Control>> controlsByPlace(QQuickWindow* window, const QMap<QString, QQuickItem*>& places)
{
    QVector<Control> all;
    collect(QAccessible::queryAccessibleInterface(window), all);
    QMap<QString, QVector<Control>> grouped;
    for (const Control& control : qAsConst(all)) {
        QString place;
        auto* item = qobject_cast<QQuickItem*>(control.object);
        for (auto it = places.cbegin(); it != places.cend() && item; ++it) {
            if (it.value()->isAncestorOf(item))
                place = it.key();
        }
        grouped[place].append(control);
    }
    return grouped;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

    // Every control named, no two of a group with one name, every bar with its text as its description, and every
    // disabled button with the reason as its description.
    static QStringList problems(const QVector<Control>& controls, const QString& group)
    {
        QStringList found;
        QHash<QString, int> names;
        for (const Control& control : controls) {
            if (control.name.trimmed().isEmpty())
                found << group + ": no name: " + control.describe();
            else
                ++names[control.name];
            if (control.role == QAccessible::Button && control.disabled && control.description.trimmed().isEmpty())
                found << group + ": disabled without a reason: " + control.describe();
            if (control.role == QAccessible::ProgressBar) {
                const QString text = control.object ? control.object->property("text").toString() : QString();
                if (control.description != text)
                    found << group + ": description \"" + control.description + "\" is not its text \"" + text +
                                 "\": " + control.describe();
            }
        }
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (it.value() > 1)
                found << QStringLiteral("%1: %2 controls named \"%3\"").arg(group).arg(it.value()).arg(it.key());
        }
        return found;
    }

    // Each problem on a line of its own: the test's message would cut a long list short.
    static void report(const QStringList& found)
    {
        for (const QString& problem : found)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.size())));
    }

private slots:
    void initTestCase() { WindowScene::prepareProcess(); }

    // Each tab's controls, and the frame's (the tab bar, Exit).
    void tabs()
    {
        WindowScene scene;
        QVERIFY(scene.load());
        // As when a screen reader connects: the controls give their roles once told accessibility is active.
        QAccessible::setActive(true);
        QVERIFY(scene.waitFor([&] { return scene.window->property("startupFinished").toBool(); }));
        // Every bar has a text, which its description follows.
        for (int card = 1; card <= 3; ++card)
            scene.call("updateCardProgress", {card, 0, 1, 1, "Copied 1/1 videos and 1/1 photos."});
        QMap<QString, QQuickItem*> pages;
        for (const char* page : {"copyFilesPage", "copyDataPage", "settingsPage"})
            pages.insert(QString::fromLatin1(page), qobject_cast<QQuickItem*>(scene.control(page)));
        // Only the tab shown is there to be reached, so each is shown in turn.
        const QMap<QString, int> least{{"copyFilesPage", 15}, {"copyDataPage", 8}, {"settingsPage", 12}};
        QStringList found;
        for (int tab = 0; tab < 3; ++tab) {
            QVERIFY(scene.showTab(tab));
            const QString page = QStringList{"copyFilesPage", "copyDataPage", "settingsPage"}.at(tab);
            const QMap<QString, QVector<Control>> controls = controlsByPlace(scene.window, pages);
            found << problems(controls.value(page), page);
            QVERIFY2(controls.value(page).size() >= least.value(page), qPrintable(page));
            const QVector<Control> frame = controls.value(QString());
            QVERIFY(frame.size() >= 4); // three tabs and Exit
            if (tab == 0)
                found << problems(frame, QStringLiteral("frame"));
        }
        report(found);
    }

    // Each pop-up and dialog, open over the window in the states it shows (set as the window sets them).
    void popups_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QVariantMap>("state");
        QTest::addColumn<int>("least"); // controls it holds at the least
        const QVariantList cards{QVariantMap{{"number", 1}, {"path", "/media/diver/360_01"}, {"label", "360_01"}},
                                 QVariantMap{{"number", 2}, {"path", "/media/diver/360_02"}, {"label", "360_02"}}};
        const QVariantMap checkReports{
            {"1", QVariantMap{{"from", 0}, {"to", 10}, {"value", 4}, {"text", "Checking Card 1: 1.2 GB of 3.0 GB"}}},
            {"2", QVariantMap{{"from", 0}, {"to", 10}, {"value", 2}, {"text", "Checking Card 2: 0.6 GB of 3.0 GB"}}}};
        const QVariantMap running{{"from", 0}, {"to", 2}, {"value", 1}, {"text", "Reading settings ..."}};
        QTest::newRow("stitch settings") << "stitchDialog" << QVariantMap() << 20;
        QTest::newRow("message") << "messagePopup"
                                 << QVariantMap{{"text", "Error: Could not open port ttyUSB0."}, {"kind", "error"}}
                                 << 1;
        QTest::newRow("wait, running") << "waitPopup"
                                       << QVariantMap{{"text", "Reading settings ..."}, {"report", running}} << 1;
        QTest::newRow("wait, failed") << "waitPopup"
                                      << QVariantMap{{"text", "Error: Could not open port ttyUSB0."},
                                                     {"outcome", "failed"}}
                                      << 1;
        QTest::newRow("erase cards, checking")
            << "eraseCardsPopup" << QVariantMap{{"cards", cards}, {"checking", true}, {"checkReports", checkReports}}
            << 6;
        QTest::newRow("erase cards, files without a copy")
            << "eraseCardsPopup"
            << QVariantMap{{"cards", cards},
                           {"checking", false},
                           {"confirmNeeded", true},
                           {"copyLines", QStringList{"Card 1: all 6 files have verified copies.",
                                                     "Card 2: 2 of 7 files have no verified copy."}}}
            << 5;
        QTest::newRow("erase memory, counting") << "eraseMemoryPopup" << QVariantMap{{"checking", true}} << 2;
        QTest::newRow("erase memory, not downloaded")
            << "eraseMemoryPopup"
            << QVariantMap{{"checking", false},
                           {"safe", false},
                           {"checkText", "The 60 datasets in the controller have not all been downloaded: erasing "
                                         "them loses them."}}
            << 3;
        QTest::newRow("reset settings") << "resetSettingsPopup" << QVariantMap() << 2;
        QTest::newRow("update firmware") << "updateFirmwarePopup"
                                         << QVariantMap{{"firmwareFile", "/home/diver/marovex-2.5.hex"}} << 2;
        QTest::newRow("close during a copy") << "closeCopyPopup" << QVariantMap() << 2;
    }

    void popups()
    {
        QFETCH(QString, popup);
        QFETCH(QVariantMap, state);
        QFETCH(int, least);
        WindowScene scene;
        QVERIFY(scene.load());
        QAccessible::setActive(true);
        QObject* shown = scene.control(qPrintable(popup));
        QVERIFY(shown);
        QVERIFY(QMetaObject::invokeMethod(shown, "open"));
        QVERIFY(scene.waitForValue(qPrintable(popup), "opened", true));
        // After the opening, which resets a pop-up's boxes.
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            QVERIFY2(shown->setProperty(qPrintable(it.key()), it.value()), qPrintable(it.key()));
        scene.nextFrame();
        auto* content = shown->property("contentItem").value<QQuickItem*>();
        QVERIFY(content);
        const QVector<Control> controls = controlsByPlace(scene.window, {{popup, content}}).value(popup);
        QVERIFY2(controls.size() >= least, qPrintable(QString::number(controls.size())));
        report(problems(controls, popup));
    }
};

MAROVEX_GUI_TEST_MAIN(AccessibilityTest)

#include "tst_accessibility.moc"
