import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtTest 1.15

WindowTestCase {
    name: "CopyFiles"

    function test_autoSelection_data() {
        return [
            { tag: "in order", names: ["360_01", "360_02", "360_03"], expected: [0, 1, 2] },
            { tag: "any order", names: ["360_03", "360_01", "OTHER", "360_02"], expected: [1, 3, 0] },
            { tag: "later match wins", names: ["360_01", "360_02", "REAR360_11"], expected: [2, 1, -1] },
            { tag: "other digit", names: ["360_04", "360_00", "CARD1"], expected: [-1, -1, -1] },
        ]
    }

    function test_autoSelection(data) {
        appController.drives = data.names.map(drive)
        createWindow()
        compare([item("card1Combo").currentIndex, item("card2Combo").currentIndex, item("card3Combo").currentIndex],
                data.expected)
        // Every combo lists every drive by its name and path, each once.
        compare(item("card2Combo").count, data.names.length)
        compare(item("card2Combo").textAt(0), data.names[0] + " (/media/user/" + data.names[0] + ")")
    }

    // A volume without a label is named by its path, once.
    function test_driveWithoutLabel() {
        appController.drives = [{ key: "/media/user/360_01", value: "/media/user/360_01" }, drive("360_02")]
        createWindow()
        compare(item("card1Combo").textAt(0), "/media/user/360_01")
        compare(item("card1Combo").currentIndex, 0)
        verify(!item("noCardsHint").visible)
    }

    function test_noCards() {
        createWindow()
        verify(item("noCardsHint").visible)
        compare(item("noCardsHint").text, "No cards found: insert the cards, or choose a folder with \u201c...\u201d.")
        appController.drives = [drive("360_01")]
        click("refreshCardsButton")
        verify(!item("noCardsHint").visible)
        // A folder chosen with "..." is a card too.
        appController.drives = []
        click("refreshCardsButton")
        verify(item("noCardsHint").visible)
        win.addSourceFolder(2, "/picked")
        verify(!item("noCardsHint").visible)
    }

    function test_readiness_data() {
        return [
            { tag: "three cards", cards: [0, 1, 2], destination: "/out", copy: true, erase: true },
            { tag: "two cards", cards: [0, -1, 2], destination: "/out", copy: false, erase: true },
            { tag: "one card", cards: [-1, 1, -1], destination: "/out", copy: false, erase: true },
            { tag: "no card", cards: [-1, -1, -1], destination: "/out", copy: false, erase: false },
            { tag: "no destination", cards: [0, 1, 2], destination: "", copy: false, erase: true },
            { tag: "card job running", cards: [0, 1, 2], destination: "/out", busy: true, copy: false, erase: false },
        ]
    }

    function test_readiness(data) {
        appController.drives = ["A", "B", "C"].map(drive)
        createWindow()
        item("card1Combo").currentIndex = data.cards[0]
        item("card2Combo").currentIndex = data.cards[1]
        item("card3Combo").currentIndex = data.cards[2]
        item("destinationFilesText").text = data.destination
        if (data.busy)
            win.cardsJob.card2.busy = true
        compare(item("copyFilesButton").enabled, data.copy)
        compare(item("eraseCardsButton").enabled, data.erase)
        compare(item("exitButton").enabled, !data.busy)

        // A stale call starts nothing when the rule is false.
        var copies = signalSpy("copyFiles")
        var erases = signalSpy("eraseCards")
        win.eraseCardsClicked(true, true)
        win.copyFilesClicked()
        compare(copies.count, data.copy ? 1 : 0)
        compare(erases.count, data.erase ? 1 : 0)
    }

    function test_eraseCardsPopup_data() {
        var removes = "This removes every file on these cards."
        return [
            { tag: "both ticked", erase: true, sync: true, button: "eraseCardsConfirmButton", sent: [true, true],
              confirmText: "Erase 2 Cards", warning: removes },
            { tag: "sync files only", erase: false, sync: true, button: "eraseCardsConfirmButton", sent: [false, true],
              confirmText: "Prepare 2 Cards", warning: "These cards get the files of a prepared card." },
            { tag: "erase only", erase: true, sync: false, button: "eraseCardsConfirmButton", sent: [true, false],
              confirmText: "Erase 2 Cards", warning: removes },
            // Neither box: the cards still get their marker files and names, as a prepared card carries.
            { tag: "neither ticked", erase: false, sync: false, button: "eraseCardsConfirmButton", sent: [false, false],
              confirmText: "Prepare 2 Cards", warning: "This writes the marker files and names the cards; no file is removed." },
            { tag: "cancel", erase: true, sync: true, button: "eraseCardsCancelButton", sent: null,
              confirmText: "Erase 2 Cards", warning: removes },
        ]
    }

    function test_eraseCardsPopup(data) {
        appController.drives = ["360_01", "360_02"].map(drive)
        createWindow()
        var erases = signalSpy("eraseCards")
        openEraseCards()
        var popup = item("eraseCardsPopup")
        verify(item("eraseCardsCheck").checked && item("syncConfigCheck").checked, "both boxes start ticked")
        // It names what it will erase: each chosen card by number, label and path; card 3 has none.
        compare(item("eraseCardLine1").text, "Card 1: 360_01 \u2014 /media/user/360_01")
        compare(item("eraseCardLine2").text, "Card 2: 360_02 \u2014 /media/user/360_02")
        compare(controlFinder.find(win, "eraseCardLine3"), null)
        compare(item("eraseCardsWarning").text, "This removes every file on these cards.")
        verify(item("syncConfigHint").text.length > 0)
        item("eraseCardsCheck").checked = data.erase
        item("syncConfigCheck").checked = data.sync
        compare(item("eraseCardsWarning").text, data.warning)
        compare(item("eraseCardsConfirmButton").text, data.confirmText)
        compare(item("eraseCardsQuestion").text, data.confirmText.split(" ")[0] + " 2 cards?")
        compare(item("eraseCardsConfirmButton").danger, data.erase || data.sync)
        verify(item("eraseCardsConfirmButton").enabled)
        click(data.button)
        tryCompare(popup, "visible", false)
        if (data.sent === null) {
            compare(erases.count, 0)
        } else {
            compare(erases.count, 1)
            compare(args(erases, 0), ["/media/user/360_01", "/media/user/360_02", ""].concat(data.sent))
        }
        // Preparing the cards sets no busy flag.
        verify(item("eraseCardsButton").enabled)
        verify(item("exitButton").enabled)
        // The next opening starts with both boxes ticked again, whatever this one left.
        openEraseCards()
        verify(item("eraseCardsCheck").checked && item("syncConfigCheck").checked, "the boxes were remembered")
        compare(item("eraseCardsConfirmButton").text, "Erase 2 Cards")
    }

    // The pop-up's lines come from the controller's check; a card with files that have no verified copy, or a
    // record that cannot be read, keeps Erase disabled until the third box is ticked (or nothing is erased).
    function test_eraseGate_data() {
        var unreadable = "The record of earlier copies could not be read."
        return [
            { tag: "all verified", lines: ["Card 1: all 4 files have verified copies.",
                                           "Card 2: all 0 files have verified copies."], confirm: false },
            { tag: "one unverified", lines: ["Card 1: all 4 files have verified copies.",
                                             "Card 2: 1 of 5 files have no verified copy:",
                                             "  DCIM/100MEDIA/clip0009.mov"], confirm: true },
            { tag: "record unreadable", lines: [unreadable, "Card 1: 1 of 1 files have no verified copy:",
                                                "  DCIM/100MEDIA/CLIP0001.MOV"], confirm: true },
        ]
    }

    function test_eraseGate(data) {
        appController.drives = ["360_01", "360_02"].map(drive)
        appController.cardCopies = { lines: data.lines, confirm: data.confirm }
        createWindow()
        var erases = signalSpy("eraseCards")
        openEraseCards()
        compare(appController.cardCopyChecks, ["/media/user/360_01|/media/user/360_02|"])
        for (var i = 0; i < data.lines.length; ++i)
            compare(item("copyLine" + i).text, data.lines[i])
        var third = item("eraseUnverifiedCheck")
        var erase = item("eraseCardsConfirmButton")
        compare(third.visible, data.confirm)
        verify(!third.checked, "the third box starts unticked")
        compare(erase.enabled, !data.confirm)
        if (data.confirm) {
            item("eraseCardsCheck").checked = false // sync files only: nothing is lost
            verify(erase.enabled)
            item("eraseCardsCheck").checked = true
            verify(!erase.enabled)
            mouseClick(erase)
            compare(erases.count, 0)
            mouseClick(third)
            verify(third.checked)
            verify(erase.enabled)
        }
        click("eraseCardsConfirmButton")
        tryCompare(item("eraseCardsPopup"), "visible", false)
        compare(erases.count, 1)
        compare(args(erases, 0), ["/media/user/360_01", "/media/user/360_02", "", true, true])
        if (data.confirm) {
            // Every opening asks again and starts with the third box unticked.
            openEraseCards()
            compare(appController.cardCopyChecks.length, 2)
            verify(!item("eraseUnverifiedCheck").checked)
            verify(!item("eraseCardsConfirmButton").enabled)
        }
    }

    // While the check reads, each chosen card has its bar and Erase waits; closing the pop-up then cancels the
    // check, and Erase Cards can be pressed again once the check has ended.
    function test_eraseCheckRunning() {
        appController.drives = ["360_01", "360_02"].map(drive)
        createWindow()
        var erases = signalSpy("eraseCards")
        click("eraseCardsButton")
        tryCompare(item("eraseCardsPopup"), "opened", true)
        verify(item("eraseCheckBars").visible)
        compare(item("eraseCheckBar1").text, "Checking Card 1 ...")
        compare(controlFinder.find(win, "eraseCheckBar3"), null)
        var figures = "Checking Card 2: 1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left"
        win.updateEraseCheckProgress(2, 0, 1000000, 31400, figures)
        compare(item("eraseCheckBar2").text, figures)
        compare(item("eraseCheckBar2").value, 31400)
        verify(!item("eraseCardsConfirmButton").enabled)
        verify(!item("eraseUnverifiedCheck").visible)
        click("eraseCardsCancelButton")
        tryCompare(item("eraseCardsPopup"), "visible", false)
        compare(appController.cancelledChecks, 1)
        verify(!item("eraseCardsButton").enabled, "until the check has ended")
        win.eraseCheckFinished({ lines: ["Card 1: the check was cancelled.", "Card 2: the check was cancelled."],
                                 confirm: true, cancelled: true })
        verify(item("eraseCardsButton").enabled)
        compare(erases.count, 0)

        // Ended: the bars give way to the lines, and Erase can be pressed.
        openEraseCards()
        verify(!item("eraseCheckBars").visible)
        verify(item("eraseCardsConfirmButton").enabled)
        click("eraseCardsCancelButton")
        compare(appController.cancelledChecks, 1)
    }

    // With neither box ticked nothing is removed, so files without a verified copy need no third box.
    function test_prepareCardsNeedsNoConfirmation() {
        appController.drives = [{ key: "/media/user/CARD", value: "/media/user/CARD" }]
        appController.cardCopies = { lines: ["Card 2: 1 of 5 files have no verified copy:", "  DCIM/CLIP0001.MOV"], confirm: true }
        createWindow()
        var erases = signalSpy("eraseCards")
        item("card2Combo").currentIndex = 0
        openEraseCards()
        // A volume without a label is named by its path alone.
        compare(item("eraseCardLine2").text, "Card 2: /media/user/CARD")
        verify(!item("eraseCardsConfirmButton").enabled)
        item("eraseCardsCheck").checked = false
        item("syncConfigCheck").checked = false
        compare(item("eraseCardsConfirmButton").text, "Prepare 1 Card")
        compare(item("eraseCardsQuestion").text, "Prepare 1 card?")
        verify(item("eraseCardsConfirmButton").enabled)
        click("eraseCardsConfirmButton")
        tryCompare(item("eraseCardsPopup"), "visible", false)
        compare(erases.count, 1)
        compare(args(erases, 0), ["", "/media/user/CARD", "", false, false])
    }

    // The label shows the rules' text for the settings (their cases: tests/window); the dialog's Save updates it.
    function test_cameraAngleWarning_data() {
        return [
            { tag: "fresh profile", overwrite: "1", yaws: ["-0", "-0", "-0"], warning: true },
            { tag: "rig geometry", overwrite: "1", yaws: ["0", "120", "-120"], text: "Overwrite camera angles in template." },
            { tag: "template angles", overwrite: "0", yaws: ["-0", "-0", "-0"], text: "Use camera angles from template." },
        ]
    }

    function test_cameraAngleWarning(data) {
        var warning = "Camera angles are not set: all three cameras face the same way. Use Change to set them, or download the calibration."
        var settings = appController.settings
        settings["OverwriteAngles"] = data.overwrite
        for (var camera = 1; camera <= 3; ++camera)
            settings["Camera" + camera + "Yaw"] = data.yaws[camera - 1]
        appController.settings = settings
        createWindow()
        var label = item("cameraAnglesLabel")
        compare(label.text, data.warning ? warning : data.text)
        compare(String(label.color), String(data.warning ? Material.color(Material.Amber) : Material.foreground))
        if (!data.warning)
            return
        // Saving a rig's angles in the dialog ends the warning.
        click("changeStitchButton")
        tryCompare(item("stitchDialog"), "opened", true)
        click("defaultsButton")
        click("saveStitchButton")
        tryCompare(item("stitchDialog"), "visible", false)
        compare(label.text, "Overwrite camera angles in template.")
    }

    // Both fields show the rule and its hint (the rule's cases: tests/window).
    function test_projectNameRule_data() {
        return [
            { tag: "plain", name: "Reef survey 2", problem: false },
            { tag: "colon", name: "Reef:1", problem: true },
        ]
    }

    // Both project name fields say what is allowed, and which typed name cannot be used.
    function test_projectNameRule(data) {
        createWindow()
        var fields = [["projectNameText", "projectNameHint", 0], ["projectNameDataText", "projectNameDataHint", 1]]
        for (var i = 0; i < fields.length; ++i) {
            showTab(fields[i][2])
            var field = item(fields[i][0])
            compare(field.placeholderText, "Optional")
            compare(field.rule, "No / \\ < > : \" | ? * or control characters, and no dot or blank at the end.")
            field.text = data.name
            compare(item(fields[i][1]).visible, data.problem, fields[i][0])
            if (data.problem)
                verify(item(fields[i][1]).text.indexOf("This name cannot be used.") === 0)
        }
    }

    // An item's box in the window, cut to the part that shows inside "within" (an item or null).
    function boxOf(target, within) {
        var at = target.mapToItem(null, 0, 0)
        var box = { left: at.x, top: at.y, right: at.x + target.width, bottom: at.y + target.height }
        if (within) {
            var outer = boxOf(within, null)
            box = { left: Math.max(box.left, outer.left), top: Math.max(box.top, outer.top),
                    right: Math.min(box.right, outer.right), bottom: Math.min(box.bottom, outer.bottom) }
        }
        return box
    }

    // The visible controls under an item (text fields, lists, buttons, boxes, bars), each with its box as shown.
    function controlsIn(root, within) {
        var found = []
        function walk(at) {
            for (var i = 0; i < at.children.length; ++i) {
                var child = at.children[i]
                if (!child.visible || child.opacity === 0)
                    continue
                if (child.objectName !== "" && child.focusPolicy !== undefined)
                    found.push({ name: child.objectName, box: boxOf(child, within) })
                else
                    walk(child)
            }
        }
        walk(root)
        return found
    }

    function test_projectNameHintCoversNoField_data() {
        var rows = []
        var sizes = [["1024x768", 708], ["1280x1024", 964]]
        var tabs = [["Copy Files", 0, "projectNameText"], ["Copy Data", 1, "projectNameDataText"]]
        for (var i = 0; i < sizes.length; ++i) {
            for (var t = 0; t < tabs.length; ++t) {
                var row = { tab: tabs[t][1], field: tabs[t][2], height: sizes[i][1] }
                var where = tabs[t][0] + ", " + sizes[i][0]
                rows.push(Object.assign({ tag: "pointed at, " + where, how: "hover" }, row))
                rows.push(Object.assign({ tag: "focused, " + where, how: "focus" }, row))
            }
        }
        return rows
    }

    // The project name's rule shows while its field is pointed at or focused, where it covers no other control of
    // the window, and goes when neither.
    function test_projectNameHintCoversNoField(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        win.width = 760
        win.height = data.height
        win.requestActivate()
        tryVerify(function () { return win.active })
        showTab(data.tab)
        var page = item(["copyFilesPage", "copyDataPage"][data.tab])
        var field = item(data.field)
        scrollTo(field)
        if (data.how === "focus")
            field.forceActiveFocus(Qt.TabFocusReason)
        else
            mouseMove(field, field.width / 2, field.height / 2)
        // The window's hint line, and a tool tip, which shows after a delay and fades in.
        var candidates = [controlFinder.find(win, "fieldHint"), ToolTip.toolTip]
        function shownHints() {
            return candidates.filter(function (c) { return c && c.visible && c.opacity > 0 && c.text === field.rule })
        }
        tryVerify(function () { return shownHints().length > 0 }, 3000, "the rule shows")
        wait(1200)
        var hints = shownHints()
        verify(hints.length > 0, "the rule stays")
        var controls = controlsIn(page.contentItem, page).concat(controlsIn(win.footer, null)).filter(function (c) {
            return c.name !== data.field && c.box.left < c.box.right && c.box.top < c.box.bottom
        })
        verify(controls.length > 5, JSON.stringify(controls))
        var inside = boxOf(win.contentItem, null)
        for (var h = 0; h < hints.length; ++h) {
            var hint = boxOf(hints[h].background ? hints[h].background : hints[h], null)
            verify(hint.left >= inside.left && hint.right <= win.width && hint.top >= inside.top && hint.bottom <= win.height,
                   "the rule in the window: " + JSON.stringify(hint))
            for (var n = 0; n < controls.length; ++n) {
                var other = controls[n].box
                var covers = hint.left < other.right && other.left < hint.right && hint.top < other.bottom && other.top < hint.bottom
                verify(!covers, "the rule " + JSON.stringify(hint) + " covers " + controls[n].name + " " + JSON.stringify(other))
            }
        }
        if (data.how === "focus")
            item(data.tab === 0 ? "backupFolderText" : "destinationDataText").forceActiveFocus(Qt.TabFocusReason)
        else
            mouseMove(page, 5, 5)
        tryVerify(function () { return shownHints().length === 0 }, 3000, "the rule goes")
        verify(item("versionLabel").visible)
    }

    function test_refreshButtons_data() {
        return [
            { tag: "cards", tab: 0, button: "refreshCardsButton", list: "drives", combo: "card3Combo",
              entries: [{ key: "/media/user/360_03", value: "360_03" }], selected: 0 },
            { tag: "templates", tab: 0, button: "refreshTemplatesButton", list: "templates", combo: "templateCombo",
              entries: [{ key: "/t/a.kava", value: "a" }, { key: "/t/b.kava", value: "b" }], selected: 0 },
            { tag: "devices on Copy Data", tab: 1, button: "refreshDevicesDataButton", list: "devices", combo: "devicesComboSettings",
              entries: [device("ttyUSB0", "FTDI-77", "FTDI")], selected: 0 },
            { tag: "devices on Settings", tab: 2, button: "refreshDevicesSettingsButton", list: "devices", combo: "devicesComboData",
              entries: [device("modem", "X", "Acme"), device("pmvx", "MAROVEX-5", "Marovex")], selected: 1 },
        ]
    }

    // What was plugged in after the start shows after its refresh button.
    function test_refreshButtons(data) {
        createWindow()
        compare(item(data.combo).count, 0)
        appController[data.list] = data.entries
        showTab(data.tab)
        click(data.button)
        compare(item(data.combo).count, data.entries.length)
        compare(item(data.combo).currentIndex, data.selected)
    }

    function test_folderButtons_data() {
        return [
            { tag: "card 1", button: "card1FolderButton", dialog: "sourceFolderDialog", property: "card", value: 1 },
            { tag: "card 2", button: "card2FolderButton", dialog: "sourceFolderDialog", property: "card", value: 2 },
            { tag: "card 3", button: "card3FolderButton", dialog: "sourceFolderDialog", property: "card", value: 3 },
            { tag: "files destination", button: "destinationFilesButton", dialog: "destinationFolderDialog", property: "target", value: "files" },
            { tag: "data destination", button: "destinationDataButton", dialog: "destinationFolderDialog", property: "target", value: "data", tab: 1 },
            { tag: "backup folder", button: "backupFolderButton", dialog: "backupFolderDialog" },
            { tag: "template", button: "templateButton", dialog: "templateFileDialog" },
        ]
    }

    // Each "..." opens its dialog for the row it sits in.
    function test_folderButtons(data) {
        createWindow()
        showTab(data.tab || 0)
        var dialog = item(data.dialog)
        click(data.button)
        tryCompare(dialog, "visible", true)
        if (data.property)
            compare(dialog[data.property], data.value)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function test_copyAndProgress() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        appController.templates = [{ key: "/t/rig.kava", value: "rig" }, { key: "/t/old.kava", value: "old" }]
        createWindow()
        compare(item("templateCombo").currentIndex, 0)
        item("projectNameText").text = "Reef"
        item("backupFolderText").text = "/tmp/backup drive/Reef"
        var copies = signalSpy("copyFiles")
        click("copyFilesButton")
        compare(copies.count, 1)
        // The job's backup folder is the one shown, handed over with Copy Files.
        compare(appController.backupFolderCalls, ["/tmp/backup drive/Reef"])
        compare(args(copies, 0), ["/media/user/360_01", "/media/user/360_02", "/media/user/360_03",
                                            "/home/user/Movies", "/t/rig.kava", "Reef"])
        verify(win.cardsJob.card1.busy && win.cardsJob.card2.busy && win.cardsJob.card3.busy)
        verify(!item("copyFilesButton").enabled)
        verify(!item("exitButton").enabled)
        // "Copy again" starts unticked, and is told with every Copy Files; it cannot change during the job.
        compare(appController.copyAgainCalls, [false])
        verify(!item("copyAgainCheck").enabled)

        win.updateCardProgress(2, 0, 4, 1, "Copying GOPR0001.MOV")
        compare(item("card2Progress").to, 4)
        compare(item("card2Progress").value, 1)
        compare(item("card2Progress").text, "Copying GOPR0001.MOV")
        win.updateCardProgress(4, 0, 4, 4, "ignored")
        win.updateCardProgress(1, 0, 4, 4, "Copied 2/2 videos and 2/2 photos.")
        win.updateCardProgress(3, 0, 1, 1, "Copied 1/1 videos and 0/0 photos.")
        verify(!win.cardsJob.card1.busy && win.cardsJob.card2.busy && !win.cardsJob.card3.busy)
        compare(item("card1Progress").text, "Copied 2/2 videos and 2/2 photos.")
        verify(!item("copyFilesButton").enabled)
        win.updateCardProgress(2, 0, 4, 4, "Copied 4/4 videos and 0/0 photos.")
        verify(item("copyFilesButton").enabled)
        verify(item("exitButton").enabled)
        click("copyAgainCheck")
        verify(item("copyAgainCheck").checked)
        click("copyFilesButton")
        compare(appController.copyAgainCalls, [false, true])
    }

    function test_backupFolder_data() {
        var apart = "Please choose a backup folder apart from the destination"
        return [
            { tag: "none", backup: "", reason: "", accept: Qt.Key_Return },
            { tag: "another folder", backup: "/tmp/backup", reason: "", accept: Qt.Key_Tab },
            { tag: "another folder, Copy Files", backup: "/tmp/backup", reason: "" },
            { tag: "another folder, the window closed", backup: "/tmp/backup", reason: "", close: true },
            { tag: "the destination", backup: "/home/user/Movies/", reason: apart, accept: Qt.Key_Enter },
            { tag: "inside the destination", backup: "/home/user/Movies/backup", reason: apart, accept: Qt.Key_Tab },
            { tag: "around the destination", backup: "/home/user", reason: apart, accept: Qt.Key_Return },
        ]
    }

    // The stored backup folder shows at the start; one typed is stored once, when it is accepted, the focus leaves
    // the field or Copy Files starts, and, where the copies cannot go, Copy Files waits with the reason at once.
    function test_backupFolder(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        appController.backupFolder = "/stored/backup"
        createWindow()
        compare(item("backupFolderText").text, "/stored/backup")
        var field = item("backupFolderText")
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (var i = 0; i < data.backup.length; ++i)
            keyClick(data.backup.charAt(i))
        compare(field.text, data.backup)
        compare(appController.backupFolderCalls, [], "written while typed")
        compare(item("copyFilesButton").enabled, data.reason === "")
        compare(item("copyFilesButton").reason, data.reason)
        if (data.close) {
            win.close()
            tryCompare(win, "visible", false)
            compare(appController.backupFolderCalls, [data.backup])
            return
        }
        if (data.accept !== undefined) {
            keyClick(data.accept)
            compare(appController.backupFolderCalls, [data.backup])
            // Accepted again, or left, without a change: nothing more is written.
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Tab)
            compare(appController.backupFolderCalls, [data.backup])
        }
        var copies = signalSpy("copyFiles")
        if (data.reason === "") {
            click("copyFilesButton")
            compare(copies.count, 1)
        }
        compare(appController.backupFolderCalls, data.reason === "" || data.accept !== undefined ? [data.backup] : [])
        compare(appController.backupFolder, appController.backupFolderCalls.length > 0 ? data.backup : "/stored/backup")
    }

    function test_folderInsertion_data() {
        // Drives 360_01 and 360_03 are auto-selected for cards 1 and 3; card 2 has none.
        return [
            { tag: "card 2 adds", card: 2, expected: [1, 0, 2], sent: ["/media/user/360_01", "/picked", "/media/user/360_03"] },
            { tag: "card 1 adds", card: 1, expected: [0, 0, 2], sent: ["/picked", "/picked", "/media/user/360_03"] },
            { tag: "card 3 adds", card: 3, expected: [1, 0, 0], sent: ["/media/user/360_01", "/picked", "/picked"] },
        ]
    }

    function test_folderInsertion(data) {
        appController.drives = ["360_01", "360_03", "SPARE"].map(drive)
        createWindow()
        win.addSourceFolder(data.card, "/picked")
        compare([item("card1Combo").currentIndex, item("card2Combo").currentIndex, item("card3Combo").currentIndex],
                data.expected)
        compare(item("card1Combo").count, 4)
        compare(item("card3Combo").textAt(0), "/picked")
        var copies = signalSpy("copyFiles")
        win.copyFilesClicked()
        compare(args(copies, 0).slice(0, 3), data.sent)
    }

    function test_dialogUrls_data() {
        return [
            { tag: "plain", url: "file:///media/user/360_01", path: "/media/user/360_01" },
            { tag: "blank and percent", url: "file:///home/u/My Cards/100%25 done", path: "/home/u/My Cards/100% done" },
            { tag: "hash", url: "file:///home/u/take%231", path: "/home/u/take#1" },
        ]
    }

    // A chosen folder is a URL; the path the jobs get must name the same folder.
    function test_dialogUrls(data) {
        createWindow()
        compare(win.urlToPath(Qt.resolvedUrl(data.url)), data.path)
    }

    function test_templates() {
        createWindow()
        compare(item("templateCombo").currentIndex, -1)
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        win.refreshDrives()
        var copies = signalSpy("copyFiles")
        win.copyFilesClicked()
        compare(copies.signalArguments[0][4], "")
        win.addTemplateFile("/mine/rig.kava")
        compare(item("templateCombo").currentIndex, 0)
        compare(item("templateCombo").currentText, "/mine/rig.kava")
        win.cardsJob.card1.busy = win.cardsJob.card2.busy = win.cardsJob.card3.busy = false
        win.copyFilesClicked()
        compare(copies.signalArguments[1][4], "/mine/rig.kava")
    }

    function test_destinationFollows() {
        createWindow()
        compare(item("destinationFilesText").text, "/home/user/Movies")
        compare(item("destinationDataText").text, "/home/user/Movies")
        var files = item("destinationFilesText")
        win.requestActivate()
        tryVerify(function () { return win.active })
        files.forceActiveFocus()
        files.selectAll()
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        compare(files.text, "xy")
        compare(item("destinationDataText").text, "xy")

        var project = item("projectNameText")
        project.forceActiveFocus()
        keyClick(Qt.Key_R)
        compare(item("projectNameDataText").text, "r")

        // The other direction: neither typing nor choosing a folder on "Copy Data" changes "Copy Files".
        var data = item("destinationDataText")
        data.forceActiveFocus()
        keyClick(Qt.Key_Z)
        compare(data.text, "xyz")
        win.setDestinationFolder("data", "/data/only")
        compare(data.text, "/data/only")
        compare(files.text, "xy")
        win.setDestinationFolder("files", "/both")
        compare(data.text, "/both")
    }
    function test_followMounts_data() {
        return [
            { tag: "a card appears", before: ["360_01", "360_03"], after: ["360_01", "360_02", "360_03"],
              expected: [0, 1, 2], texts: ["", "", ""] },
            { tag: "a card chosen by hand stays", before: ["360_01", "SPARE", "360_03"], choose: [2, 1],
              after: ["360_01", "SPARE", "360_02", "360_03"], expected: [0, 1, 3], texts: ["", "", ""] },
            { tag: "a selected card goes", before: ["360_01", "360_02", "360_03"], after: ["360_01", "360_03"],
              expected: [0, -1, 1], texts: ["", "Card removed.", ""] },
            { tag: "a card chosen by hand goes", before: ["360_01", "SPARE", "360_03"], choose: [2, 1],
              after: ["360_01", "360_03"], expected: [0, -1, 1], texts: ["", "Card removed.", ""] },
            { tag: "an unselected drive goes", before: ["360_01", "SPARE", "360_02", "360_03"],
              after: ["360_01", "360_02", "360_03"], expected: [0, 1, 2], texts: ["", "", ""] },
            // The job tells of its own card; the other bars stay as they are.
            { tag: "a copying card goes", before: ["360_01", "360_02", "360_03"], copying: true,
              after: ["360_01", "360_03"], expected: [0, -1, 1], texts: ["Copying a", "Copying b", "Copying c"] },
            { tag: "a card appears while copying", before: ["360_01", "360_03"], copying: true, set: [2, 0],
              after: ["360_01", "360_02", "360_03"], expected: [0, 0, 2], texts: ["Copying a", "Copying b", "Copying c"] },
            { tag: "a folder added by hand stays", before: ["360_01", "360_03"], folder: 2,
              after: ["360_01", "360_02", "360_03"], expected: [1, 0, 3], texts: ["", "", ""] },
        ]
    }

    // The lists follow the mounts without "Refresh Cards".
    function test_followMounts(data) {
        appController.drives = data.before.map(drive)
        createWindow()
        if (data.choose) { // by the user
            var combo = item("card" + data.choose[0] + "Combo")
            combo.currentIndex = data.choose[1]
            combo.activated(data.choose[1])
        }
        if (data.set)
            item("card" + data.set[0] + "Combo").currentIndex = data.set[1]
        if (data.folder)
            win.addSourceFolder(data.folder, "/picked")
        if (data.copying) {
            win.copyFilesClicked()
            for (var card = 1; card <= 3; ++card)
                win.updateCardProgress(card, 0, 10, 1, "Copying " + "abc".charAt(card - 1))
        }
        appController.drives = data.after.map(drive)
        win.mountsChanged()
        compare([item("card1Combo").currentIndex, item("card2Combo").currentIndex, item("card3Combo").currentIndex],
                data.expected)
        compare(item("card1Combo").count, data.after.length + (data.folder ? 1 : 0))
        compare([item("card1Progress").text, item("card2Progress").text, item("card3Progress").text], data.texts)
        if (data.folder)
            compare(item("card1Combo").textAt(0), "/picked")
        compare(win.cardsJob.card2.busy, !!data.copying)
    }
    function startCopy() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        click("copyFilesButton")
        verify(win.cardsJob.copyRunning)
    }

    function endCards(texts) {
        for (var card = 1; card <= 3; ++card)
            win.updateCardProgress(card, 0, 1, 1, texts[card - 1])
    }

    // While a copy job runs, "Cancel" stands in for "Copy Files"; it asks once, then waits for the cards.
    function test_cancelButton() {
        startCopy()
        verify(!item("copyFilesButton").visible)
        compare(item("cancelCopyButton").text, "Cancel")
        verify(item("cancelCopyButton").enabled)
        var cancels = signalSpy("cancelCopy")
        click("cancelCopyButton")
        compare(cancels.count, 1)
        verify(!item("cancelCopyButton").enabled)
        win.cancelCopyClicked()
        compare(cancels.count, 1)
        endCards(["Cancelled: copied 1/2 videos and 0/2 photos.", "Cancelled: copied 0/2 videos and 0/2 photos.",
                  "Copied 2/2 videos and 2/2 photos."])
        verify(item("copyFilesButton").visible)
        verify(!item("cancelCopyButton").visible)
        compare(item("card1Progress").text, "Cancelled: copied 1/2 videos and 0/2 photos.")
        // A new job can be cancelled again.
        click("copyFilesButton")
        verify(item("cancelCopyButton").enabled)
    }

    // The title carries the job's share done until its last card ends; an erase never shows one.
    function test_titlePercent() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        compare(win.title, "Marovex 360")
        win.updateCopyProgress(12)
        compare(win.title, "Marovex 360")
        click("copyFilesButton")
        compare(win.title, "0% — Marovex 360")
        win.updateCopyProgress(42)
        compare(win.title, "42% — Marovex 360")
        win.updateCardProgress(1, 0, 1, 1, "Copied 2/2 videos and 2/2 photos.")
        win.updateCopyProgress(67)
        compare(win.title, "67% — Marovex 360")
        win.updateCardProgress(2, 0, 1, 1, "Copied 2/2 videos and 2/2 photos.")
        win.updateCardProgress(3, 0, 1, 1, "Copied 2/2 videos and 2/2 photos.")
        compare(win.title, "Marovex 360")
    }

    // A card's bar runs on its bytes: the text with size, speed and time left shows as it comes, and the card
    // stays busy at the scale's last step, until its summary.
    function test_copyFigures() {
        startCopy()
        var text = "Copying /media/user/360_02/DCIM/100MEDIA/CLIP0001.MOV — 1.0 GB of 2.0 GB, 85.3 MB/s, 7 min left"
        win.updateCardProgress(2, 0, 1000000, 500000, text)
        compare(item("card2Progress").text, text)
        compare(item("card2Progress").visualPosition, 0.5)
        win.updateCardProgress(2, 0, 1000000, 999999, text)
        verify(win.cardsJob.card2.busy)
        verify(item("cancelCopyButton").visible)
    }

    function test_closeDuringCopy_data() {
        return [
            { tag: "wait", button: "waitForCopyButton", cancels: 0, closed: false },
            { tag: "cancel and quit", button: "cancelAndQuitButton", cancels: 1, closed: true },
        ]
    }

    // Closing the window during a copy job offers to wait or to cancel the copy and quit, once its cards end.
    function test_closeDuringCopy(data) {
        startCopy()
        var cancels = signalSpy("cancelCopy")
        win.close()
        verify(win.visible)
        var popup = item("closeCopyPopup")
        tryCompare(popup, "opened", true)
        click(data.button)
        tryCompare(popup, "visible", false)
        compare(cancels.count, data.cancels)
        verify(win.visible)
        endCards(["Cancelled: copied 0/2 videos and 0/2 photos.", "Cancelled: copied 0/2 videos and 0/2 photos.",
                  "Cancelled: copied 0/2 videos and 0/2 photos."])
        tryCompare(win, "visible", !data.closed)
    }

    // With a controller job running as well, the close stays refused as for any controller job.
    function test_closeDuringCopyAndDownload() {
        startCopy()
        win.dataJob.busy = true
        win.close()
        verify(win.visible)
        tryCompare(item("messagePopup"), "opened", true)
        compare(item("messageText").text, "Please wait until the running job has finished.")
        verify(!item("closeCopyPopup").visible)
    }
}
