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
        controls.append(
            {iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description), iface->object()});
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

    // Every control named, no two of a group with one name, and every bar with its text as its description.
    static QStringList problems(const QVector<Control>& controls, const QString& group)
    {
        QStringList found;
        QHash<QString, int> names;
        for (const Control& control : controls) {
            if (control.name.trimmed().isEmpty())
                found << group + ": no name: " + control.describe();
            else
                ++names[control.name];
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

    // The stitch settings dialog, open over the window.
    void stitchSettingsDialog()
    {
        WindowScene scene;
        QVERIFY(scene.load());
        QAccessible::setActive(true);
        QVERIFY(scene.click("changeStitchButton"));
        QVERIFY(scene.waitForValue("stitchDialog", "opened", true));
        auto* content = scene.value("stitchDialog", "contentItem").value<QQuickItem*>();
        QVERIFY(content);
        const QVector<Control> controls =
            controlsByPlace(scene.window, {{"stitchDialog", content}}).value("stitchDialog");
        QVERIFY(controls.size() >= 20);
        const QStringList found = problems(controls, QStringLiteral("stitchDialog"));
        report(found);
    }
};

MAROVEX_GUI_TEST_MAIN(AccessibilityTest)

#include "tst_accessibility.moc"
