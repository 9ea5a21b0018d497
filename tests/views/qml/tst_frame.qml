import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

WindowTestCase {
    name: "Frame"

    // A property of a control, reached through a dotted path such as "background.color".
    function propertyAt(name, path) {
        var value = item(name)
        var steps = path.split(".")
        for (var i = 0; i < steps.length; ++i)
            value = value[steps[i]]
        return value
    }

    function test_frame() {
        createWindow()
        compare(win.title, "Marovex 360")
        compare([win.width, win.height], [700, 965])
        compare([win.minimumWidth, win.maximumWidth, win.minimumHeight, win.maximumHeight], [700, 700, 965, 965])
        compare(item("versionLabel").text, "Version 1.8.0")
        compare(String(item("versionLabel").color), "#cccccc")
        compare([item("copyFilesTab").text, item("copyDataTab").text, item("settingsTab").text],
                ["Copy Files", "Copy Data", "Settings"])
        // The page follows the tab the user picks.
        click("settingsTab")
        tryCompare(item("swipeView"), "currentIndex", 2)
        click("copyDataTab")
        tryCompare(item("swipeView"), "currentIndex", 1)
    }

    function test_initialState_data() {
        return [
            { tag: "card bar", name: "card3Progress", values: { "from": 0, "to": 3, "value": 0, "text": "", "height": 35 } },
            { tag: "data bar", name: "dataProgress", values: { "from": 0, "to": 3, "value": 0, "text": "", "height": 35 } },
            { tag: "settings bar", name: "settingsProgress", values: { "from": 0, "to": 3, "value": 0, "text": "" } },
            { tag: "firmware", name: "firmwareLabel", values: { "text": "-" } },
            { tag: "battery", name: "batteryLabel", values: { "text": "-" } },
            { tag: "record LED", name: "recLedCheck", values: { "checked": true, "text": "LED is on while recording" } },
            { tag: "video interval", name: "videoIntervalSlider", values: { "from": 0.2, "to": 10, "stepSize": 0.1, "value": 1 } },
            { tag: "video interval text", name: "videoIntervalLabel", values: { "text": "1.0 seconds", "horizontalAlignment": Text.AlignRight } },
            { tag: "photo interval", name: "photoIntervalSlider", values: { "from": 5, "to": 120, "stepSize": 1, "value": 5, "snapMode": Slider.SnapAlways } },
            { tag: "photo interval text", name: "photoIntervalLabel", values: { "text": "5 seconds", "horizontalAlignment": Text.AlignRight } },
            { tag: "photo timeout", name: "photoTimeoutSlider", values: { "from": 5, "to": 360, "stepSize": 5, "value": 90 } },
            { tag: "photo timeout text", name: "photoTimeoutLabel", values: { "text": "90 minutes", "horizontalAlignment": Text.AlignRight } },
            { tag: "E1 choices", name: "e1FirmwareCombo", values: { "count": 3 } },
            { tag: "text field", name: "projectNameDataText", values: { "color": "#ffffff", "selectByMouse": true } },
            { tag: "green button", name: "copyFilesButton", values: { "background.color": "#33aa33", "background.radius": 4, "background.border.width": 1 } },
            { tag: "red button", name: "resetSettingsButton", values: { "background.color": "#aa3333", "background.radius": 4, "background.border.width": 1 } },
            { tag: "stitch save", name: "saveStitchButton", values: { "background.color": "#33aa33", "text": "Save" } },
            { tag: "source dialog", name: "sourceFolderDialog", values: { "title": "Choose a directory", "selectFolder": true, "selectMultiple": false, "sidebarVisible": true } },
            { tag: "destination dialog", name: "destinationFolderDialog", values: { "title": "Choose the target directory", "selectFolder": true, "sidebarVisible": true } },
            { tag: "template dialog", name: "templateFileDialog", values: { "title": "Select a stitching template", "selectFolder": false, "selectExisting": true, "nameFilters": "Autopano Project Template (*.kava)" } },
            { tag: "firmware dialog", name: "firmwareFileDialog", values: { "title": "Please select the new firmware file", "selectFolder": false, "selectExisting": true, "nameFilters": "Marovex Firmware (*.hex)" } },
        ]
    }

    function test_initialState(data) {
        createWindow()
        for (var path in data.values) {
            var expected = data.values[path]
            var actual = propertyAt(data.name, path)
            if (typeof expected === "string")
                actual = String(actual)
            compare(actual, expected, data.name + "." + path)
        }
    }

    function test_messagePopup_data() {
        return [
            { tag: "Ok", close: "ok" },
            { tag: "Escape", close: "escape" },
            { tag: "press outside", close: "outside" },
        ]
    }

    function test_messagePopup(data) {
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        win.showMessage("Calibration of MX-0042 loaded.")
        var popup = item("messagePopup")
        tryCompare(popup, "opened", true)
        compare(item("messageText").text, "Calibration of MX-0042 loaded.")
        compare(item("messageText").horizontalAlignment, Text.AlignHCenter)
        if (data.close === "ok")
            click("messageOkButton")
        else if (data.close === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(win.contentItem, 20, win.contentItem.height - 20)
        tryCompare(popup, "visible", false)
    }

    // The wait and erase pop-ups stay until their job or their buttons close them.
    function test_popupsStay_data() {
        return [
            { tag: "wait", popup: "waitPopup" },
            { tag: "erase cards", popup: "eraseCardsPopup" },
            { tag: "erase memory", popup: "eraseMemoryPopup" },
            { tag: "stitch settings", popup: "stitchDialog" },
        ]
    }

    function test_popupsStay(data) {
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        var popup = item(data.popup)
        popup.open()
        tryCompare(popup, "opened", true)
        keyClick(Qt.Key_Escape)
        mouseClick(win.contentItem, 20, win.contentItem.height - 20)
        // Closing would end "opened" at once, before any exit transition.
        verify(popup.opened)
        popup.close()
    }

    function test_dialogAcceptance_data() {
        var folder = sampleFolder
        return [
            { tag: "card 2 folder", open: "card2FolderButton", dialog: "sourceFolderDialog", chosen: folder,
              check: function () {
                  compare([item("card1Combo").currentIndex, item("card2Combo").currentIndex], [1, 0])
                  compare(item("card3Combo").textAt(0), folder)
                  compare(win.drives[0].key, folder)
              } },
            { tag: "Copy Files destination", open: "destinationFilesButton", dialog: "destinationFolderDialog", chosen: folder,
              check: function () {
                  compare(item("destinationFilesText").text, folder)
                  compare(item("destinationDataText").text, folder)
              } },
            { tag: "Copy Data destination", tab: 1, open: "destinationDataButton", dialog: "destinationFolderDialog", chosen: folder,
              check: function () {
                  compare(item("destinationDataText").text, folder)
                  compare(item("destinationFilesText").text, "/home/user/Movies")
              } },
            { tag: "template", open: "templateButton", dialog: "templateFileDialog", chosen: folder + "/rig #1.kava",
              check: function () {
                  compare(item("templateCombo").currentIndex, 0)
                  compare(item("templateCombo").currentText, folder + "/rig #1.kava")
                  compare(win.templates[0].key, folder + "/rig #1.kava")
              } },
            { tag: "firmware", tab: 2, open: "updateFirmwareClicked", dialog: "firmwareFileDialog", chosen: folder + "/fw 2%.hex",
              check: function () {
                  compare(appController.firmwareUpdates, ["pmvx|" + folder + "/fw 2%.hex"])
                  compare(appController.ports[appController.ports.length - 1], "pmvx")
                  verify(win.dataCopying, "busy until the update reports its end")
              } },
        ]
    }

    // What a user picks in each dialog reaches the window as the path it names.
    function test_dialogAcceptance(data) {
        appController.drives = [drive("360_01")]
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        showTab(data.tab || 0)
        var dialog = item(data.dialog)
        if (typeof dialog.addSelection !== "function")
            skip("the platform's own file dialog cannot be driven from a test")
        if (data.open.indexOf("Button") > 0)
            click(data.open)
        else
            win[data.open]()
        tryCompare(dialog, "visible", true)
        dialog.clearSelection()
        var url = "file://" + data.chosen.split("/").map(encodeURIComponent).join("/")
        verify(dialog.addSelection(url), url)
        dialog.accept()
        data.check()
    }

    function test_pressedColour_data() {
        return [
            { tag: "green", name: "copyDataButton", up: "#33aa33", down: "#66cc66" },
            { tag: "red", name: "eraseMemoryButton", up: "#aa3333", down: "#cc6666" },
        ]
    }

    function test_pressedColour(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        var button = item(data.name)
        verify(button.enabled)
        compare(String(button.background.color), data.up)
        mousePress(button)
        compare(String(button.background.color), data.down)
        mouseRelease(button)
        compare(String(button.background.color), data.up)
    }
}
