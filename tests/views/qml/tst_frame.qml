import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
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

    // The contrast ratio of two colours, from their relative luminance.
    function contrast(first, second) {
        function luminance(colour) {
            function channel(c) { return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
            return 0.2126 * channel(colour.r) + 0.7152 * channel(colour.g) + 0.0722 * channel(colour.b)
        }
        var a = luminance(first), b = luminance(second)
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    }

    function test_frame() {
        createWindow()
        compare(win.title, "Marovex 360")
        // Resizable, and a first run fits the screen it opens on.
        compare([win.minimumWidth, win.minimumHeight], [640, 640])
        verify(win.maximumWidth > 10000 && win.maximumHeight > 10000)
        verify(win.width >= win.minimumWidth && win.width <= Math.max(win.minimumWidth, Screen.desktopAvailableWidth))
        verify(win.height >= win.minimumHeight && win.height <= Math.max(win.minimumHeight, Screen.desktopAvailableHeight))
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

    // The window opens where the last run closed, when that place is on a screen, and
    // remembers its place and size when it closes.
    function test_geometry_data() {
        return [
            { tag: "first run", saved: {}, restored: false },
            { tag: "saved", saved: { x: 40, y: 30, width: 700, height: 660 }, restored: true },
            { tag: "smaller than the minimum", saved: { x: 40, y: 30, width: 300, height: 200 }, restored: true, size: [640, 640] },
            { tag: "off every screen", saved: { x: 50000, y: 40000, width: 700, height: 660 }, restored: false },
        ]
    }

    function test_geometry(data) {
        appController.windowGeometry = data.saved
        createWindow()
        if (data.restored) {
            compare([win.x, win.y], [data.saved.x, data.saved.y])
            var size = data.size || [data.saved.width, data.saved.height]
            compare([win.width, win.height], [Math.min(size[0], Screen.desktopAvailableWidth), Math.min(size[1], Screen.desktopAvailableHeight)])
        } else {
            verify(win.x < 10000 && win.y < 10000)
        }
        win.width = 820
        win.height = 700
        win.close()
        tryCompare(win, "visible", false)
        compare(appController.savedGeometries.length, 1)
        var stored = appController.savedGeometries[0]
        compare([stored.width, stored.height], [820, 700])
        compare([stored.x, stored.y], [win.x, win.y])
    }

    // Fields grow with the window; a window lower than a tab scrolls the tab, and a control
    // reached with the keyboard is scrolled into view.
    function test_resizeAndScroll() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        win.width = win.minimumWidth
        win.height = win.minimumHeight
        var page = item("copyFilesPage")
        tryCompare(page, "width", win.minimumWidth)
        tryVerify(function () { return page.contentHeight > page.height })
        var narrow = item("destinationFilesText").width
        win.width = 1200
        tryVerify(function () { return item("destinationFilesText").width > narrow * 1.6 })
        compare(page.contentY, 0)
        win.requestActivate()
        tryVerify(function () { return win.active })
        item("templateCombo").forceActiveFocus(Qt.TabFocusReason)
        for (var i = 0; i < 6 && win.activeFocusItem !== item("stitchVideosButton"); ++i)
            keyClick(Qt.Key_Tab)
        compare(win.activeFocusItem, item("stitchVideosButton"))
        var button = item("stitchVideosButton")
        var top = button.mapToItem(page, 0, 0).y
        verify(top >= 0 && top + button.height <= page.height, "Stitch Videos is in view at " + top)
        verify(page.contentY > 0)
    }

    function test_messageTitles_data() {
        return [
            { tag: "done", call: "showMessage", title: "Done", text: "Calibration loaded.", shown: "Calibration loaded." },
            { tag: "warning", call: "showWarning", title: "Warning", text: "Warning: 2 files not shown.", shown: "2 files not shown." },
            { tag: "error", call: "showError", title: "Error", text: "Error: No CSV files.", shown: "No CSV files." },
        ]
    }

    function test_messageTitles(data) {
        createWindow()
        win[data.call](data.text)
        tryCompare(item("messagePopup"), "opened", true)
        compare(item("messageTitle").text, data.title)
        compare(item("messageText").text, data.shown)
        // Title and text stand out from the panel enough to be read (4.5:1).
        var panel = item("messagePopup").background.color
        verify(contrast(item("messageTitle").color, panel) >= 4.5, item("messageTitle").color + " on " + panel)
        verify(contrast(item("messageText").color, panel) >= 4.5, item("messageText").color + " on " + panel)
    }

    // The keyboard's focus shows as a frame on every kind of control, the coloured buttons
    // too, and Return presses the focused button.
    function test_focusFrameAndReturn() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        var frame = item("focusFrame")
        item("card1Combo").forceActiveFocus()
        verify(!frame.visible, "no frame for a focus the mouse or the program gave")
        var seen = {}
        for (var i = 0; i < 30 && win.activeFocusItem !== item("copyFilesButton"); ++i) {
            keyClick(Qt.Key_Tab)
            var focused = win.activeFocusItem
            verify(frame.visible, "frame on " + focused)
            compare(frame.parent, focused)
            verify(frame.border.width >= 2)
            seen[focused.objectName] = true
        }
        verify(seen["eraseCardsButton"] && seen["card2FolderButton"] && seen["destinationFilesText"], JSON.stringify(seen))
        var copies = signalSpy("copyFiles")
        keyClick(Qt.Key_Return)
        compare(copies.count, 1)
        // In a pop-up as well: Return on the focused Cancel closes the erase question.
        win.cardsJob.card1.busy = win.cardsJob.card2.busy = win.cardsJob.card3.busy = false
        var erases = signalSpy("eraseCards")
        win.openEraseCards()
        tryCompare(item("eraseCardsPopup"), "opened", true)
        compare(win.activeFocusItem, item("eraseCardsCancelButton"))
        verify(frame.visible)
        keyClick(Qt.Key_Return)
        tryCompare(item("eraseCardsPopup"), "visible", false)
        compare(erases.count, 0)
    }

    // Tab goes round the visible tab's controls and the frame's (the tab bar, Exit), never into a hidden tab, and
    // every control it reaches shows the focus frame.
    function test_tabStaysInTab_data() {
        return [
            { tag: "Copy Files", tab: 0, page: "copyFilesPage", first: "card1Combo" },
            { tag: "Copy Data", tab: 1, page: "copyDataPage", first: "devicesComboData" },
            { tag: "Settings", tab: 2, page: "settingsPage", first: "devicesComboSettings" },
        ]
    }

    function test_tabStaysInTab(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        showTab(data.tab)
        var page = item(data.page)
        var frameItems = [item("tabBar"), item("exitButton")]
        function inside(control, container) {
            for (var at = control; at; at = at.parent) {
                if (at === container)
                    return true
            }
            return false
        }
        var first = item(data.first)
        first.forceActiveFocus(Qt.TabFocusReason)
        var reached = []
        for (var i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            var focused = win.activeFocusItem
            if (focused === first)
                break
            reached.push(focused.objectName || String(focused))
            verify(inside(focused, page) || frameItems.some(function (f) { return inside(focused, f) }),
                   focused + " after " + JSON.stringify(reached))
            verify(item("focusFrame").visible && item("focusFrame").parent === focused, "no frame on " + focused)
        }
        compare(win.activeFocusItem, first, "Tab came back round: " + JSON.stringify(reached))
        verify(reached.indexOf("exitButton") >= 0, JSON.stringify(reached))
    }

    // Each disabled action button says why on the line below it (and to a screen reader).
    function test_disabledReasons_data() {
        var cards = ["360_01", "360_02", "360_03"]
        var rig = [["rig0", "MAROVEX-1", "Marovex"]]
        return [
            { tag: "Copy Files without cards", tab: 0, button: "copyFilesButton", reason: "Choose the three cards first." },
            { tag: "Copy Files without destination", tab: 0, drives: cards, destination: "", button: "copyFilesButton",
              reason: "Choose a destination folder first." },
            { tag: "Stitch Photos without destination", tab: 0, destination: "", button: "stitchPhotosButton", label: "stitchReason",
              reason: "Choose a destination folder first." },
            { tag: "Stitch Videos while copying", tab: 0, drives: cards, copying: true, button: "stitchVideosButton",
              label: "stitchReason", reason: "Wait until the running job has finished." },
            { tag: "Erase Cards without cards", tab: 0, button: "eraseCardsButton", reason: "Choose a card first." },
            { tag: "Copy Data without controller", tab: 1, button: "copyDataButton", reason: "Connect first." },
            { tag: "Erase Memory without controller", tab: 1, button: "eraseMemoryButton", reason: "Connect first." },
            { tag: "Match Sensor Data before a download", tab: 1, devices: rig, button: "matchSensorDataButton",
              reason: "Download the controller's data first." },
            { tag: "Save Settings before Connect", tab: 2, devices: rig, button: "saveSettingsButton", label: "saveHint",
              reason: "Connect first." },
            { tag: "Reset Settings without controller", tab: 2, button: "resetSettingsButton", reason: "Connect first." },
            { tag: "Update Firmware before Connect", tab: 2, devices: rig, button: "updateFirmwareButton", reason: "Connect first." },
            { tag: "Exit while copying", tab: 0, drives: cards, copying: true, button: "exitButton",
              reason: "Wait until the running job has finished." },
            { tag: "Cancel once pressed", tab: 0, drives: cards, copying: true, cancelled: true, button: "cancelCopyButton",
              reason: "Cancelling: each card stops after the file it is copying." },
        ]
    }

    function test_disabledReasons(data) {
        appController.drives = (data.drives || []).map(drive)
        appController.devices = (data.devices || []).map(function (d) { return device(d[0], d[1], d[2]) })
        if (data.destination !== undefined)
            appController.moviesLocation = data.destination
        createWindow()
        showTab(data.tab)
        if (data.copying)
            click("copyFilesButton")
        if (data.cancelled)
            click("cancelCopyButton")
        var button = item(data.button)
        verify(!button.enabled, data.button + " is enabled")
        var label = item(data.label || data.button + "Reason")
        verify(label.visible, "no reason below " + data.button)
        compare(label.text, data.reason)
        compare(button.Accessible.description, data.reason)
    }

    // Match Sensor Data waits for a download into the data folder; another folder waits for its own.
    function test_matchAfterDownload() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        verify(!item("matchSensorDataButton").enabled)
        click("copyDataButton")
        win.updateDataOutcome("done")
        win.updateDataProgress(0, 1, 1, "Wrote 120 records to 3 files in /home/user/Movies")
        verify(item("matchSensorDataButton").enabled)
        verify(!item("matchSensorDataButtonReason").visible)
        item("destinationDataText").text = "/home/user/Other"
        verify(!item("matchSensorDataButton").enabled)
        compare(item("matchSensorDataButtonReason").text, "Download the controller's data first.")
    }

    // CSV files that an earlier run downloaded serve the match without a download in this run: the controller's
    // memory may have been erased since.
    function test_matchOnEarlierDownload() {
        appController.sensorDataFolders = ["/home/user/Dives"]
        createWindow()
        showTab(1)
        verify(!item("matchSensorDataButton").enabled)
        item("destinationDataText").text = "/home/user/Dives"
        verify(item("matchSensorDataButton").enabled)
        compare(item("matchSensorDataButtonReason").text, "")
        item("destinationDataText").text = "/home/user/Empty"
        compare(item("matchSensorDataButtonReason").text, "Download the controller's data first.")
    }

    // Results go when their inputs change: another destination, project or card clears the card bars and the
    // stitch bar; another data folder clears the data bar.
    function test_resultsCleared_data() {
        return [
            { tag: "destination", change: function () { item("destinationFilesText").text = "/home/user/Other" } },
            { tag: "destination from the dialog", change: function () { win.setDestinationFolder("files", "/home/user/Other") } },
            { tag: "project", change: function () { item("projectNameText").text = "Wreck" } },
            { tag: "card chosen", change: function () { item("card2Combo").currentIndex = 3; win.cardChosenByHand(2) } },
            { tag: "card folder added", change: function () { win.addSourceFolder(3, "/home/user/Card3") } },
            { tag: "data folder", data: true, change: function () { item("destinationDataText").text = "/home/user/Data2" } },
        ]
    }

    function test_resultsCleared(data) {
        appController.drives = ["360_01", "360_02", "360_03", "360_04"].map(drive)
        createWindow()
        for (var card = 1; card <= 3; ++card)
            win.updateCardProgress(card, 0, 1, 1, "Error: Could not create /home/user/Movies/x: Permission denied")
        win.updateStitchProgress(0, 1, 1, "Stitched 2/2 photo takes.")
        win.updateDataProgress(0, 1, 1, "Error: Could not write into /home/user/Movies: Permission denied")
        var bars = ["card1Progress", "card2Progress", "card3Progress", "stitchProgress"]
        data.change()
        // The data folder is no input of the card jobs, and the cards' folders none of the download.
        for (var i = 0; i < bars.length; ++i) {
            if (data.data)
                verify(item(bars[i]).text !== "", bars[i])
            else
                compare(item(bars[i]).text, "", bars[i])
        }
        if (data.data)
            compare(item("dataProgress").text, "")
    }

    // On a 1024x768 screen (the window 760x708) Copy Files shows the cards, the destination, Copy Files and the
    // card bars without scrolling; at the least width the project name's placeholder fits its field.
    function test_copyFilesFits() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        win.width = 760
        win.height = 708
        var page = item("copyFilesPage")
        tryCompare(page, "width", 760)
        tryCompare(page, "height", 708 - win.header.height - win.footer.height)
        compare(page.contentY, 0)
        var names = ["card1Combo", "card3Combo", "destinationFilesText", "backupFolderText", "projectNameText", "copyFilesButton", "card1Progress", "card3Progress"]
        for (var i = 0; i < names.length; ++i) {
            var control = item(names[i])
            var top = control.mapToItem(page, 0, 0).y
            verify(top >= 0 && top + control.height <= page.height, names[i] + " at " + top + " in " + page.height)
        }
        win.width = win.minimumWidth
        var field = item("projectNameText")
        tryCompare(page, "width", win.minimumWidth)
        var metrics = Qt.createQmlObject("import QtQuick 2.15; FontMetrics {}", field)
        metrics.font = field.font
        verify(metrics.advanceWidth(field.placeholderText) <= field.width - field.leftPadding - field.rightPadding,
               field.placeholderText + " in " + field.width)
        metrics.destroy()
    }

    // The visible controls and texts of a page that reach into the given span of its width (page coordinates), in
    // the part of the content that shows. Layouts are looked into; a control's own parts (its shadow reaches past
    // it) are not.
    function itemsUnder(page, left, right) {
        var found = []
        function walk(at) {
            for (var i = 0; i < at.children.length; ++i) {
                var child = at.children[i]
                if (!child.visible || child.opacity === 0)
                    continue
                var control = child.objectName !== "" || child.font !== undefined || child.background !== undefined
                if (!control) {
                    walk(child)
                    continue
                }
                var box = child.mapToItem(page, 0, 0)
                var inView = box.y < page.height && box.y + child.height > 0
                if (child.width > 0 && child.height > 0 && inView && box.x < right && box.x + child.width > left)
                    found.push((child.objectName || String(child)) + " " + box.x + ".." + (box.x + child.width))
            }
        }
        walk(page.contentItem)
        return found
    }

    function test_scrollBarRoom_data() {
        // On a 1024x768 screen the window is 760x708, on a 1280x1024 one 760x964.
        var rows = []
        var pages = ["copyFilesPage", "copyDataPage", "settingsPage"]
        for (var i = 0; i < pages.length; ++i) {
            rows.push({ tag: pages[i] + " 1024x768", tab: i, height: 708 })
            rows.push({ tag: pages[i] + " 1280x1024", tab: i, height: 964 })
        }
        // A project name's hint makes the page taller than the window for a while.
        rows.push({ tag: "copyFilesPage 1280x1024, a hint gone", tab: 0, height: 964, hint: "projectNameText" })
        return rows
    }

    // The page's scroll bar never lies over a control: shown while the page scrolls, and then beside the content,
    // also just after the page stopped scrolling (a lower window made higher, a hint that went away).
    function test_scrollBarRoom(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        win.width = 760
        win.height = data.hint ? data.height : win.minimumHeight
        showTab(data.tab)
        var page = item(["copyFilesPage", "copyDataPage", "settingsPage"][data.tab])
        var bar = page.ScrollBar.vertical
        if (data.hint) {
            item(data.hint).text = "Reef:1"
            tryVerify(function () { return page.contentHeight > page.height }, 5000, "the hint makes the page scroll")
        }
        tryVerify(function () { return bar.visible && bar.contentItem.opacity === 1 }, 5000, "the bar shows while the page scrolls")
        if (data.hint)
            item(data.hint).text = "Reef"
        else
            win.height = data.height
        tryCompare(page, "height", data.height - win.header.height - win.footer.height)
        waitForRendering(page)
        // Looked at as the bar shows now, and a second later (it fades out over about three).
        for (var step = 0; step < 2; ++step) {
            var shown = bar.visible && bar.opacity > 0 && bar.contentItem.opacity > 0
            if (page.contentHeight > page.height + 0.5)
                verify(shown, "the page scrolls without its bar")
            if (shown) {
                var left = bar.mapToItem(page, 0, 0).x
                var under = itemsUnder(page, left, left + bar.width)
                compare(under.length, 0, "under the bar at " + left + ": " + under.join(", "))
            }
            wait(1000)
        }
    }

    // Return in a result pop-up presses its Ok only: the job whose button opened it does not run again. A click
    // leaves no hidden focus on the button, and the pop-up gives the focus back where it was.
    function test_returnInResultPopup() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        showTab(1)
        click("copyDataButton")
        win.updateDataOutcome("done")
        win.updateDataProgress(0, 1, 1, "Wrote 120 records to 3 files in /home/user/Movies")
        tryCompare(item("waitPopup"), "visible", false)
        var matches = signalSpy("matchSensorData")
        item("clockOffsetText").forceActiveFocus(Qt.TabFocusReason)
        click("matchSensorDataButton")
        compare(matches.count, 1)
        verify(!item("matchSensorDataButton").activeFocus)
        win.updateDataOutcome("refused")
        win.updateDataProgress(0, 1, 1, "Error: No video or photo events in the CSV files in /home/user/Movies.")
        tryCompare(item("waitPopup"), "opened", true)
        compare(win.activeFocusItem, item("waitOkButton"))
        compare([item("waitTitle").text, item("waitText").text], ["Error", "No video or photo events in the CSV files in /home/user/Movies."])
        var panel = item("waitPopup").background.color
        verify(contrast(item("waitText").color, panel) >= 4.5, item("waitText").color + " on " + panel)
        verify(contrast(item("waitTitle").color, panel) >= 4.5, item("waitTitle").color + " on " + panel)
        keyClick(Qt.Key_Return)
        tryCompare(item("waitPopup"), "visible", false)
        compare(matches.count, 1)
        compare(win.activeFocusItem, item("clockOffsetText"))
    }

    // In every pop-up Return presses the default button, wherever the focus is in it: the safe one of a question.
    function test_returnPressesDefault_data() {
        return [
            { tag: "message", popup: "messagePopup", open: function () { win.showError("Error: Could not open port.") },
              defaultButton: "messageOkButton" },
            { tag: "reset settings", popup: "resetSettingsPopup", defaultButton: "resetSettingsCancelButton", other: "resetSettingsConfirmButton" },
            { tag: "close during a copy", popup: "closeCopyPopup", defaultButton: "waitForCopyButton", other: "cancelAndQuitButton" },
            { tag: "erase memory", popup: "eraseMemoryPopup", defaultButton: "eraseMemoryCancelButton", other: "eraseMemoryConfirmButton",
              open: function () { item("eraseMemoryPopup").safe = true; item("eraseMemoryPopup").open() } },
        ]
    }

    function test_returnPressesDefault(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        var jobs = ["eraseMemory", "resetCameraSettings", "cancelCopy"].map(signalSpy)
        var popup = item(data.popup)
        if (data.open)
            data.open()
        else
            popup.open()
        tryCompare(popup, "opened", true)
        compare(win.activeFocusItem, item(data.defaultButton))
        verify(item("focusFrame").visible)
        if (data.other) {
            item(data.other).forceActiveFocus(Qt.TabFocusReason)
            compare(win.activeFocusItem, item(data.other))
        }
        keyClick(Qt.Key_Return)
        tryCompare(popup, "visible", false)
        for (var i = 0; i < jobs.length; ++i)
            compare(jobs[i].count, 0, jobs[i].signalName)
    }

    // The file dialogs open centred on the window and large enough for long names.
    function test_fileDialogSize_data() {
        return [
            { tag: "source", dialog: "sourceFolderDialog", open: function () { click("card1FolderButton") } },
            { tag: "template", dialog: "templateFileDialog", open: function () { click("templateButton") } },
            { tag: "firmware", dialog: "firmwareFileDialog", open: function () { win.fileDialog("firmwareFileDialog").openCentred() } },
        ]
    }

    function test_fileDialogSize(data) {
        createWindow()
        win.x = 60
        win.y = 40
        tryCompare(win, "x", 60)
        tryCompare(win, "y", 40)
        var dialog = item(data.dialog)
        data.open()
        tryCompare(dialog, "visible", true)
        verify(dialog.width >= 800 && dialog.height >= 560, dialog.width + "x" + dialog.height)
        fuzzyCompare(dialog.x + dialog.width / 2, win.x + win.width / 2, 1)
        fuzzyCompare(dialog.y + dialog.height / 2, win.y + win.height / 2, 1)
        dialog.close()
        tryCompare(dialog, "visible", false)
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
            { tag: "backup dialog", name: "backupFolderDialog", values: { "title": "Choose the backup folder", "selectFolder": true, "sidebarVisible": true } },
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
        compare(item("messageText").horizontalAlignment, Text.AlignLeft)
        if (data.close === "ok")
            click("messageOkButton")
        else if (data.close === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(win.contentItem, 20, win.contentItem.height - 20)
        tryCompare(popup, "visible", false)
    }

    // A press outside closes no question and no running job's pop-up; Escape is Cancel for the
    // questions and the stitch dialog, and does nothing while a job runs.
    function test_popupsStay_data() {
        return [
            { tag: "wait", popup: "waitPopup", escapeCloses: false },
            { tag: "erase cards", popup: "eraseCardsPopup", escapeCloses: true },
            { tag: "erase memory", popup: "eraseMemoryPopup", escapeCloses: true },
            { tag: "reset settings", popup: "resetSettingsPopup", escapeCloses: true },
            { tag: "stitch settings", popup: "stitchDialog", escapeCloses: true },
        ]
    }

    function test_popupsStay(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        var jobs = ["eraseCards", "eraseMemory", "resetCameraSettings"].map(signalSpy)
        var popup = item(data.popup)
        popup.open()
        tryCompare(popup, "opened", true)
        mouseClick(win.contentItem, 5, 5)
        // Closing would end "opened" at once, before any exit transition.
        verify(popup.opened)
        keyClick(Qt.Key_Escape)
        compare(popup.opened, !data.escapeCloses)
        tryCompare(popup, "visible", !data.escapeCloses)
        for (var i = 0; i < jobs.length; ++i)
            compare(jobs[i].count, 0, jobs[i].signalName)
        compare(appController.savedSettings.length, 0)
        popup.close()
    }

    function test_dialogAcceptance_data() {
        var folder = sampleFolder
        return [
            { tag: "card 2 folder", open: "card2FolderButton", dialog: "sourceFolderDialog", chosen: folder,
              check: function () {
                  compare([item("card1Combo").currentIndex, item("card2Combo").currentIndex], [1, 0])
                  compare(item("card3Combo").textAt(0), folder)
                  compare(win.cardSources.keyAt(0), folder)
              } },
            { tag: "Copy Files destination", open: "destinationFilesButton", dialog: "destinationFolderDialog", chosen: folder,
              check: function () {
                  compare(item("destinationFilesText").text, folder)
                  compare(item("destinationDataText").text, folder)
              } },
            { tag: "backup folder", open: "backupFolderButton", dialog: "backupFolderDialog", chosen: folder,
              check: function () {
                  compare(item("backupFolderText").text, folder)
                  compare(appController.backupFolderCalls, [folder], "kept for the next start")
                  compare(item("destinationFilesText").text, "/home/user/Movies")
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
                  compare(win.templateList.keyAt(0), folder + "/rig #1.kava")
              } },
            { tag: "firmware", tab: 2, open: "updateFirmwareClicked", dialog: "firmwareFileDialog", chosen: folder + "/fw 2%.hex",
              check: function () {
                  tryCompare(item("updateFirmwarePopup"), "opened", true)
                  compare(appController.firmwareUpdates, [], "nothing runs before the question is answered")
                  click("updateFirmwareConfirmButton")
                  compare(appController.firmwareUpdates, ["pmvx|" + folder + "/fw 2%.hex"])
                  compare(appController.ports[appController.ports.length - 1], "pmvx")
                  verify(controllerBusy(), "busy until the update reports its end")
              } },
        ]
    }

    // What a user picks in each dialog reaches the window as the path it names.
    function test_dialogAcceptance(data) {
        appController.drives = [drive("360_01")]
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        showTab(data.tab || 0)
        win.settingsJob.readPort = "pmvx" // Update Firmware waits for Connect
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
