import QtQuick 2.15
import QtTest 1.15

// Shared steps of the window tests: a fresh window per test, driven through
// the stand-in "appController", its controls found by objectName.
TestCase {
    id: testCase
    when: windowShown

    property var win: null
    readonly property var mainComponent: Qt.createComponent("qrc:/views/Main.qml")

    function init() {
        appController.reset()
    }

    function cleanup() {
        // A file dialog makes its folder model in the background: the window may go only once it is made.
        tryVerify(function () { return controlFinder.incubatingObjects(testCase) === 0 })
        win = null
    }

    function createWindow() {
        compare(mainComponent.status, Component.Ready, mainComponent.errorString())
        win = createTemporaryObject(mainComponent, testCase)
        verify(win, "the window was not created")
        tryCompare(win, "visible", true)
        waitForRendering(win.contentItem)
        // The serial ports and the file dialogs come just after the first frame.
        tryCompare(win, "startupFinished", true)
        return win
    }

    function item(name) {
        var found = controlFinder.find(win, name)
        verify(found, "no control named " + name)
        return found
    }

    function drive(name) {
        return { key: "/media/user/" + name, value: name }
    }

    function device(name, serial, manufacturer) {
        return { name: name, serial: serial, manufacturer: manufacturer, location: "/dev/" + name }
    }

    function showTab(index) {
        item("tabBar").currentIndex = index
        var page = item(["copyFilesPage", "copyDataPage", "settingsPage"][index])
        // The swipe animates: wait until the page sits at the window's left edge.
        tryVerify(function () { return Math.abs(page.mapToItem(null, 0, 0).x) < 0.5 })
    }

    // Scrolls the page that holds a control until the control is in view, as a user would.
    function scrollTo(control) {
        for (var at = control.parent; at; at = at.parent) {
            if (typeof at.showItem === "function") {
                at.showItem(control)
                tryVerify(function () { return !at.moving })
                return
            }
        }
    }

    // A job holds the controller's port: a download, an erase, a sensor match or a settings job.
    function controllerBusy() {
        return win.dataJob.busy || win.settingsJob.busy
    }

    // Clicks like a user: only a visible, enabled control reacts.
    function click(name) {
        var control = item(name)
        verify(control.visible, name + " is not visible")
        scrollTo(control)
        mouseClick(control)
    }

    // Erase Cards pressed, and the check of the cards' copies answered with the controller's cardCopies.
    function openEraseCards() {
        click("eraseCardsButton")
        tryCompare(item("eraseCardsPopup"), "opened", true)
        win.eraseCheckFinished(appController.cardCopies)
    }

    // The arguments of a spy's n-th signal as a plain array.
    function args(spy, n) {
        return Array.prototype.slice.call(spy.signalArguments[n])
    }

    function signalSpy(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: win, signalName: signalName })
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
