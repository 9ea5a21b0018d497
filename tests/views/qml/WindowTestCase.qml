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

    // The lines of a wrapped text as laid out: each line's text found from the width it takes.
    function laidOutLines(label) {
        var shown = label.textItem || label
        var widths = []
        function record(line) { widths[line.number] = line.implicitWidth }
        shown.lineLaidOut.connect(record)
        shown.width += 1 // laid out again
        shown.width -= 1
        shown.lineLaidOut.disconnect(record)
        compare(widths.length, shown.lineCount)
        var metrics = Qt.createQmlObject("import QtQuick 2.15; FontMetrics {}", label)
        metrics.font = shown.font
        var text = shown.text.replace(/\u2060/g, "").replace(/\u00a0/g, " ")
        var lines = []
        var at = 0
        for (var i = 0; i < widths.length; ++i) {
            // The longest run of the rest that takes the line's width (the blanks at its end take none).
            var end = at
            for (var next = at + 1; next <= text.length; ++next) {
                if (metrics.advanceWidth(text.slice(at, next).replace(/\s+$/, "")) <= widths[i] + 0.75)
                    end = next
                else
                    break
            }
            verify(end > at, "line " + i + " of " + widths[i] + " px in " + JSON.stringify(text))
            lines.push(text.slice(at, end))
            at = end
        }
        metrics.destroy()
        compare(at, text.length, "the lines hold the whole text: " + JSON.stringify(lines))
        return lines
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
