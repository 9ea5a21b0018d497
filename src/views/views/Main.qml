import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.3 as Dialogs

// The main window: three tabs that drive the card copy, the data download and
// the controller settings through "appController".
ApplicationWindow {
    id: window
    visible: true
    width: 700
    height: 920
    minimumWidth: 700
    maximumWidth: 700
    minimumHeight: 920
    maximumHeight: 920
    title: "Marovex 360"

    // Busy flags: a card copy per card, and one flag for every controller job.
    property bool cardOneCopying: false
    property bool cardTwoCopying: false
    property bool cardThreeCopying: false
    property bool dataCopying: false

    property var drives: []
    property var devices: []
    property var templates: []
    property var settings: ({})

    signal copyFiles(string dir1, string dir2, string dir3, string targetDir, string templatePath, string projectName)
    signal copyData(string port, string targetDir, string projectName)
    signal eraseCards(string dir1, string dir2, string dir3, bool eraseCards, bool createSyncConfig)
    signal readCameraSettings(string port)
    signal saveCameraSettings(string port, string date, int recLedOn, double loggingInterval, double timelapseInterval, double timelapseTimeout, int e1FirmwareVersion)
    signal resetCameraSettings(string port)
    signal eraseMemory(string port)
    signal exitApp()

    readonly property var stitchFieldKeys: ["Camera1Yaw", "Camera1Roll", "Camera1Pitch", "Camera2Yaw", "Camera2Roll", "Camera2Pitch", "Camera3Yaw", "Camera3Roll", "Camera3Pitch", "Camera1OffsetX", "Camera1OffsetY", "Camera2OffsetX", "Camera2OffsetY", "Camera3OffsetX", "Camera3OffsetY"]
    readonly property var e1FirmwareValues: [26, 29, 30]
    readonly property string connectHint: "Please connect the camera with a Micro-USB cable and tap the record button twice."
    readonly property string calibrationPath: "/api/v1/marovex360/calibration/"

    Component.onCompleted: {
        refreshDrives()
        refreshDevices()
        loadTemplates()
        refreshDestination()
        loadStitchSettings()
        getSelectedSettingsDeviceName()
    }

    // The frame's close control is refused like "Exit", so no job outlives the window.
    onClosing: function (close) {
        if (!readyToExit()) {
            close.accepted = false
            showMessage("Please wait until the running job has finished.")
        }
    }

    // ---- helpers ------------------------------------------------------------

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // Dialog URLs are percent-encoded ("a%b" arrives as "a%25b"): decode after removing the scheme.
    function urlToPath(url) {
        var text = String(url)
        if (text.indexOf("file://") === 0)
            text = text.substring(7)
        try {
            return decodeURIComponent(text)
        } catch (e) {
            return text
        }
    }

    function keyAt(list, index) {
        return index >= 0 && index < list.length ? textOf(list[index].key) : ""
    }

    function showMessage(text) {
        messageText.text = text
        messagePopup.open()
    }

    // ---- Copy Files ---------------------------------------------------------

    function refreshDrives() {
        card1Model.clear()
        card2Model.clear()
        card3Model.clear()
        drives = appController.getDrives()
        for (var i = 0; i < drives.length; ++i) {
            var entry = { key: textOf(drives[i].key), value: textOf(drives[i].value) + " (" + textOf(drives[i].key) + ")" }
            card1Model.append(entry)
            card2Model.append(entry)
            card3Model.append(entry)
        }
        selectBestDrives()
    }

    function selectBestDrives() {
        function endsWith(text, digit) {
            return text.length > 0 && text.charAt(text.length - 1) === digit
        }
        for (var i = 0; i < drives.length; ++i) {
            var key = textOf(drives[i].key)
            var value = textOf(drives[i].value)
            if (key.indexOf("360") < 0 && value.indexOf("360") < 0)
                continue
            if (endsWith(key, "1") || endsWith(value, "1"))
                card1Combo.currentIndex = i
            else if (endsWith(key, "2") || endsWith(value, "2"))
                card2Combo.currentIndex = i
            else if (endsWith(key, "3") || endsWith(value, "3"))
                card3Combo.currentIndex = i
        }
    }

    // A chosen folder goes in front of every card list; the other cards keep what they had.
    function addSourceFolder(card, path) {
        var combos = [card1Combo, card2Combo, card3Combo]
        var previous = combos.map(function (combo) { return combo.currentIndex })
        var entry = { key: path, value: path }
        drives = [entry].concat(drives)
        card1Model.insert(0, entry)
        card2Model.insert(0, entry)
        card3Model.insert(0, entry)
        for (var i = 0; i < 3; ++i)
            combos[i].currentIndex = (i + 1 === card) ? 0 : previous[i] + 1
    }

    function loadTemplates() {
        templates = appController.getTemplates()
        templateModel.clear()
        for (var i = 0; i < templates.length; ++i)
            templateModel.append({ key: textOf(templates[i].key), value: textOf(templates[i].value) })
        if (templates.length > 0)
            templateCombo.currentIndex = 0
    }

    function addTemplateFile(path) {
        var entry = { key: path, value: path }
        templates = [entry].concat(templates)
        templateModel.insert(0, entry)
        templateCombo.currentIndex = 0
    }

    function refreshDestination() {
        var movies = textOf(appController.getMoviesLocation())
        destinationFilesText.text = movies
        destinationDataText.text = movies
    }

    function setDestinationFolder(field, path) {
        field.text = path
        if (field === destinationFilesText)
            destinationDataText.text = path
    }

    function cardsIdle() {
        return !cardOneCopying && !cardTwoCopying && !cardThreeCopying
    }

    function readyToExit() {
        return cardsIdle() && !dataCopying
    }

    function readyToCopyFiles() {
        return cardsIdle() && card1Combo.currentIndex >= 0 && card2Combo.currentIndex >= 0
                && card3Combo.currentIndex >= 0 && destinationFilesText.text !== ""
    }

    function readyToEraseCards() {
        return cardsIdle() && (card1Combo.currentIndex >= 0 || card2Combo.currentIndex >= 0 || card3Combo.currentIndex >= 0)
    }

    function copyFilesClicked() {
        if (!readyToCopyFiles())
            return
        cardOneCopying = true
        cardTwoCopying = true
        cardThreeCopying = true
        copyFiles(keyAt(drives, card1Combo.currentIndex), keyAt(drives, card2Combo.currentIndex),
                  keyAt(drives, card3Combo.currentIndex), destinationFilesText.text,
                  keyAt(templates, templateCombo.currentIndex), projectNameText.text)
    }

    function eraseCardsClicked(eraseCardsChecked, createSyncConfigChecked) {
        if (!readyToEraseCards())
            return
        eraseCards(keyAt(drives, card1Combo.currentIndex), keyAt(drives, card2Combo.currentIndex),
                   keyAt(drives, card3Combo.currentIndex), eraseCardsChecked, createSyncConfigChecked)
    }

    function setBar(bar, from, to, value, text) {
        bar.from = Number(from)
        bar.to = Number(to)
        bar.value = Number(value)
        bar.text = textOf(text)
    }

    function updateCardProgress(cardNumber, from, to, value, text) {
        var card = Number(cardNumber)
        var running = Number(value) < Number(to)
        if (card === 1) {
            setBar(card1Progress, from, to, value, text)
            cardOneCopying = running
        } else if (card === 2) {
            setBar(card2Progress, from, to, value, text)
            cardTwoCopying = running
        } else if (card === 3) {
            setBar(card3Progress, from, to, value, text)
            cardThreeCopying = running
        }
    }

    // ---- stitch settings ----------------------------------------------------

    function stitchField(key) {
        return stitchDialog.fields[key]
    }

    function loadStitchSettings() {
        settings = appController.getSettings()
        radiansCheck.checked = textOf(settings["RadiansAngles"]) === "1"
        overwriteCheck.checked = textOf(settings["OverwriteAngles"]) === "1"
        serialText.text = textOf(settings["Serialnumber"])
        for (var i = 0; i < stitchFieldKeys.length; ++i)
            stitchField(stitchFieldKeys[i]).text = textOf(settings[stitchFieldKeys[i]])
    }

    function saveStitchSettings() {
        var changed = settings
        changed["Serialnumber"] = serialText.text
        changed["RadiansAngles"] = radiansCheck.checked ? "1" : "0"
        changed["OverwriteAngles"] = overwriteCheck.checked ? "1" : "0"
        for (var i = 0; i < stitchFieldKeys.length; ++i)
            changed[stitchFieldKeys[i]] = stitchField(stitchFieldKeys[i]).text
        appController.updateSettings(changed)
        loadStitchSettings()
    }

    function setStitchDefaults() {
        var yaw = ["0", "120", "-120"]
        for (var camera = 1; camera <= 3; ++camera) {
            var prefix = "Camera" + camera
            stitchField(prefix + "Yaw").text = yaw[camera - 1]
            stitchField(prefix + "Pitch").text = "0"
            stitchField(prefix + "Roll").text = "-90"
            stitchField(prefix + "OffsetX").text = "-20"
            stitchField(prefix + "OffsetY").text = "0"
        }
    }

    // Same reading as the INI file's: empty, "0" and "false" are false.
    function truthValue(value) {
        if (typeof value === "string")
            return value !== "" && value !== "0" && value.toLowerCase() !== "false"
        return !!value
    }

    // Only an absolute http(s) address counts; anything else would resolve inside the application.
    function calibrationServiceUrl() {
        var url = textOf(settings["CalibrationServiceUrl"]).trim()
        if (!/^https?:\/\/[^\/?#]+/i.test(url))
            return ""
        return url.replace(/\/+$/, "")
    }

    // The serial is percent-encoded into one path segment, so what is typed cannot reach
    // another path or add a query. "." and ".." would still be removed as dot segments.
    function calibrationRequestUrl(base, serial) {
        if (serial === "." || serial === "..")
            return ""
        return base + calibrationPath + encodeURIComponent(serial)
    }

    function downloadStitchSettings() {
        var serial = textOf(settings["Serialnumber"])
        if (serial === "")
            return
        console.log("Downloading settings for " + serial)
        var base = calibrationServiceUrl()
        if (base === "") {
            showMessage("No calibration service is configured.")
            return
        }
        var address = calibrationRequestUrl(base, serial)
        if (address === "") {
            showMessage("Please enter a valid serial number.")
            return
        }
        var request = new XMLHttpRequest()
        request.onreadystatechange = function () {
            if (request.readyState !== XMLHttpRequest.DONE)
                return
            console.log("Response: " + request.responseText)
            applyCalibrationReply(request.responseText)
        }
        request.open("GET", address)
        request.send()
    }

    function applyCalibrationReply(body) {
        var reply = null
        try {
            reply = JSON.parse(body)
        } catch (e) {
            reply = null
        }
        var readable = reply !== null && typeof reply === "object" && !Array.isArray(reply)
        if (readable && reply.success === true)
            readable = reply.data !== null && typeof reply.data === "object" && !Array.isArray(reply.data)
        if (!readable) {
            showMessage("Could not read the calibration service's reply.")
            return
        }
        if (reply.success === true) {
            var data = reply.data
            if (data.hasOwnProperty("RadiansAngles"))
                radiansCheck.checked = truthValue(data["RadiansAngles"])
            // A key the reply lacks keeps its field rather than turning into "undefined".
            for (var i = 0; i < stitchFieldKeys.length; ++i) {
                var key = stitchFieldKeys[i]
                if (data.hasOwnProperty(key) && data[key] !== null)
                    stitchField(key).text = String(data[key])
            }
            saveStitchSettings()
        }
        showMessage(textOf(reply.message))
    }

    // ---- devices ------------------------------------------------------------

    function refreshDevices() {
        devices = appController.getDevices()
        dataDeviceModel.clear()
        settingsDeviceModel.clear()
        for (var i = 0; i < devices.length; ++i) {
            var entry = { key: textOf(devices[i].name), value: textOf(devices[i].serial) + " (" + textOf(devices[i].manufacturer) + ")" }
            dataDeviceModel.append(entry)
            settingsDeviceModel.append(entry)
        }
        var best = findDevice("MAROVEX")
        if (best < 0)
            best = findDevice("FTDI")
        if (best >= 0) {
            devicesComboData.currentIndex = best
            devicesComboSettings.currentIndex = best
        }
    }

    function findDevice(text) {
        for (var i = 0; i < devices.length; ++i) {
            if (textOf(devices[i].serial).indexOf(text) >= 0)
                return i
        }
        return -1
    }

    function selectedDeviceName(combo) {
        var index = combo.currentIndex
        if (index < 0 || index >= devices.length)
            return ""
        var name = textOf(devices[index].name)
        appController.setPort(name)
        return name
    }

    function getSelectedDataDeviceName() {
        return selectedDeviceName(devicesComboData)
    }

    function getSelectedSettingsDeviceName() {
        return selectedDeviceName(devicesComboSettings)
    }

    // ---- Copy Data and Settings ---------------------------------------------

    function readyToCopyData() {
        return !dataCopying && devicesComboData.currentIndex >= 0 && destinationDataText.text !== ""
    }

    function readyToEraseMemory() {
        return !dataCopying && devicesComboData.currentIndex >= 0
    }

    function readyToReadSettings() {
        return !dataCopying && devicesComboSettings.currentIndex >= 0
    }

    function readyToSaveCameraSettings() {
        return readyToReadSettings()
    }

    function readyToResetCameraSettings() {
        return readyToReadSettings()
    }

    function readyToUpdateFirmware() {
        return readyToReadSettings()
    }

    function copyDataClicked() {
        if (!readyToCopyData())
            return
        dataCopying = true
        var port = getSelectedDataDeviceName()
        copyData(port, destinationDataText.text, projectNameDataText.text)
    }

    function eraseMemoryClicked(eraseMemoryChecked) {
        if (!readyToEraseMemory() || !eraseMemoryChecked)
            return
        dataCopying = true
        var port = getSelectedDataDeviceName()
        eraseMemory(port)
    }

    function startSettingsJob() {
        dataCopying = true
        waitText.text = ""
        if (!waitPopup.visible)
            waitPopup.open()
        return getSelectedSettingsDeviceName()
    }

    function connectButtonClicked() {
        if (dataCopying)
            return
        readCameraSettings(startSettingsJob())
    }

    function e1FirmwareValue() {
        var index = e1FirmwareCombo.currentIndex
        return index >= 0 && index < e1FirmwareValues.length ? e1FirmwareValues[index] : 29
    }

    function saveCameraSettingsClicked() {
        if (dataCopying)
            return
        var port = startSettingsJob()
        saveCameraSettings(port, datetimeText.text, recLedCheck.checked ? 1 : 0, videoIntervalSlider.value,
                           photoIntervalSlider.value, photoTimeoutSlider.value, e1FirmwareValue())
    }

    function resetCameraSettingsClicked() {
        if (dataCopying)
            return
        resetCameraSettings(startSettingsJob())
    }

    function updateFirmwareClicked() {
        if (dataCopying)
            return
        dataCopying = true
        firmwareFileDialog.open()
    }

    function showJobProgress(bar, from, to, value, text) {
        setBar(bar, from, to, value, text)
        dataCopying = Number(value) < Number(to)
        waitText.text = ""
        if (dataCopying) {
            if (!waitPopup.visible)
                waitPopup.open()
            waitText.text = textOf(text)
        } else if (waitPopup.visible) {
            waitPopup.close()
        }
    }

    function updateDataProgress(from, to, value, text) {
        showJobProgress(dataProgress, from, to, value, text)
    }

    function updateCameraSettingsProgress(from, to, value, text) {
        showJobProgress(settingsProgress, from, to, value, text)
    }

    function updateFirmwareProgress(from, to, value, text) {
        showJobProgress(settingsProgress, from, to, value, text)
    }

    function setE1Firmware(version) {
        var index = e1FirmwareValues.indexOf(Number(version))
        if (index >= 0)
            e1FirmwareCombo.currentIndex = index
    }

    function updateCameraSettings(firmware, battery, date, recLedOn, loggingInterval, timelapseInterval, timelapseTimeout, e1FirmwareVersion) {
        dataCopying = false
        firmwareLabel.text = textOf(firmware)
        batteryLabel.text = textOf(battery)
        datetimeText.text = textOf(date)
        recLedCheck.checked = Number(recLedOn) === 1
        videoIntervalSlider.value = Number(loggingInterval)
        photoIntervalSlider.value = Number(timelapseInterval)
        photoTimeoutSlider.value = Number(timelapseTimeout)
        setE1Firmware(e1FirmwareVersion)
        if (waitPopup.visible)
            waitPopup.close()
    }

    // ---- frame --------------------------------------------------------------

    header: TabBar {
        id: tabBar
        objectName: "tabBar"
        currentIndex: swipeView.currentIndex
        TabButton { objectName: "copyFilesTab"; text: "Copy Files" }
        TabButton { objectName: "copyDataTab"; text: "Copy Data" }
        TabButton { objectName: "settingsTab"; text: "Settings" }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 20
        RowLayout {
            id: footerRow
            anchors.fill: parent
            anchors.margins: 10
            Label {
                objectName: "versionLabel"
                text: "Version " + textOf(appController.getVersion())
                color: "#CCCCCC"
                Layout.fillWidth: true
            }
            Button {
                objectName: "exitButton"
                text: "Exit"
                enabled: readyToExit()
                onClicked: window.close()
            }
        }
    }

    SwipeView {
        id: swipeView
        objectName: "swipeView"
        anchors.fill: parent
        currentIndex: tabBar.currentIndex
        clip: true

        // ---- "Copy Files" ----
        Item {
            objectName: "copyFilesPage"
            GridLayout {
                id: filesGrid
                readonly property real cell: (width - 5 * columnSpacing) / 6
                function span(n) { return cell * n + columnSpacing * (n - 1) }
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                columns: 6
                columnSpacing: 10
                rowSpacing: 8

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: filesGrid.span(6) }
                Label { text: "Source:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

                Label { text: "Card 1"; Layout.preferredWidth: filesGrid.span(1) }
                ComboBox {
                    id: card1Combo
                    objectName: "card1Combo"
                    textRole: "value"
                    model: ListModel { id: card1Model }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                }
                Button { objectName: "card1FolderButton"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: sourceFolderDialog.openFor(1) }

                Label { text: "Card 2"; Layout.preferredWidth: filesGrid.span(1) }
                ComboBox {
                    id: card2Combo
                    objectName: "card2Combo"
                    textRole: "value"
                    model: ListModel { id: card2Model }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                }
                Button { objectName: "card2FolderButton"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: sourceFolderDialog.openFor(2) }

                Label { text: "Card 3"; Layout.preferredWidth: filesGrid.span(1) }
                ComboBox {
                    id: card3Combo
                    objectName: "card3Combo"
                    textRole: "value"
                    model: ListModel { id: card3Model }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                }
                Button { objectName: "card3FolderButton"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: sourceFolderDialog.openFor(3) }

                Item { Layout.preferredWidth: filesGrid.span(1) }
                Button {
                    objectName: "refreshCardsButton"
                    text: "Refresh Cards"
                    Layout.columnSpan: 2
                    Layout.preferredWidth: filesGrid.span(2)
                    onClicked: refreshDrives()
                }
                ColouredButton {
                    objectName: "eraseCardsButton"
                    text: "Erase Cards"
                    danger: true
                    enabled: readyToEraseCards()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: filesGrid.span(2)
                    onClicked: eraseCardsPopup.open()
                }
                Item { Layout.preferredWidth: filesGrid.span(1) }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: filesGrid.span(6) }
                Label { text: "Destination:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

                Label { text: "Folder"; Layout.preferredWidth: filesGrid.span(1) }
                WhiteTextField {
                    id: destinationFilesText
                    objectName: "destinationFilesText"
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                    Keys.onReleased: destinationDataText.text = text
                }
                Button {
                    objectName: "destinationFilesButton"
                    text: "..."
                    Layout.preferredWidth: filesGrid.span(1)
                    onClicked: destinationFolderDialog.openFor(destinationFilesText)
                }

                Label { text: "Project Name"; Layout.preferredWidth: filesGrid.span(1); wrapMode: Text.WordWrap }
                WhiteTextField {
                    id: projectNameText
                    objectName: "projectNameText"
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                    Keys.onReleased: projectNameDataText.text = text
                }
                Item { Layout.preferredWidth: filesGrid.span(1) }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: filesGrid.span(6) }
                Label { text: "Stitching:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

                Label { text: "Camera Angles"; Layout.preferredWidth: filesGrid.span(1); wrapMode: Text.WordWrap }
                Label {
                    objectName: "cameraAnglesLabel"
                    text: textOf(settings["OverwriteAngles"]) === "1" ? "Overwrite camera angles in template." : "Use camera angles from template."
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                    elide: Text.ElideRight
                }
                Button {
                    objectName: "changeStitchButton"
                    text: "Change"
                    Layout.preferredWidth: filesGrid.span(1)
                    onClicked: {
                        loadStitchSettings()
                        stitchDialog.open()
                    }
                }

                Label { text: "Template"; Layout.preferredWidth: filesGrid.span(1) }
                ComboBox {
                    id: templateCombo
                    objectName: "templateCombo"
                    textRole: "value"
                    model: ListModel { id: templateModel }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: filesGrid.span(4)
                }
                Button { objectName: "templateButton"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: templateFileDialog.open() }

                Item { Layout.preferredWidth: filesGrid.span(1) }
                Button {
                    objectName: "refreshTemplatesButton"
                    text: "Refresh Templates"
                    Layout.columnSpan: 2
                    Layout.preferredWidth: filesGrid.span(2)
                    onClicked: loadTemplates()
                }
                ColouredButton {
                    objectName: "copyFilesButton"
                    text: "Copy Files"
                    enabled: readyToCopyFiles()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: filesGrid.span(2)
                    onClicked: copyFilesClicked()
                }
                Item { Layout.preferredWidth: filesGrid.span(1) }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: filesGrid.span(6) }
                Label { text: "Progress:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

                Label { text: "Card 1"; Layout.preferredWidth: filesGrid.span(1) }
                TextProgressBar { id: card1Progress; objectName: "card1Progress"; Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5); Layout.preferredHeight: 35 }
                Label { text: "Card 2"; Layout.preferredWidth: filesGrid.span(1) }
                TextProgressBar { id: card2Progress; objectName: "card2Progress"; Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5); Layout.preferredHeight: 35 }
                Label { text: "Card 3"; Layout.preferredWidth: filesGrid.span(1) }
                TextProgressBar { id: card3Progress; objectName: "card3Progress"; Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5); Layout.preferredHeight: 35 }
            }
        }

        // ---- "Copy Data" ----
        Item {
            objectName: "copyDataPage"
            GridLayout {
                id: dataGrid
                readonly property real cell: (width - 5 * columnSpacing) / 6
                function span(n) { return cell * n + columnSpacing * (n - 1) }
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                columns: 6
                columnSpacing: 10
                rowSpacing: 10

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
                Label { text: "Connection:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

                Label { text: "Device"; Layout.preferredWidth: dataGrid.span(1) }
                ComboBox {
                    id: devicesComboData
                    objectName: "devicesComboData"
                    textRole: "value"
                    model: ListModel { id: dataDeviceModel }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: dataGrid.span(4)
                }
                Item { Layout.preferredWidth: dataGrid.span(1) }

                Item { Layout.preferredWidth: dataGrid.span(1) }
                Button {
                    objectName: "refreshDevicesDataButton"
                    text: "Refresh Devices"
                    Layout.columnSpan: 2
                    Layout.preferredWidth: dataGrid.span(2)
                    onClicked: refreshDevices()
                }
                Item { Layout.columnSpan: 3; Layout.preferredWidth: dataGrid.span(3) }

                Item { Layout.preferredWidth: dataGrid.span(1) }
                Label {
                    objectName: "dataHint"
                    text: readyToReadSettings() ? "" : connectHint
                    wrapMode: Text.WordWrap
                    Layout.columnSpan: 5
                    Layout.preferredWidth: dataGrid.span(5)
                }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
                Label { text: "Destination:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

                Label { text: "Folder"; Layout.preferredWidth: dataGrid.span(1) }
                WhiteTextField {
                    id: destinationDataText
                    objectName: "destinationDataText"
                    Layout.columnSpan: 4
                    Layout.preferredWidth: dataGrid.span(4)
                }
                Button {
                    objectName: "destinationDataButton"
                    text: "..."
                    Layout.preferredWidth: dataGrid.span(1)
                    onClicked: destinationFolderDialog.openFor(destinationDataText)
                }

                Label { text: "Project Name"; Layout.preferredWidth: dataGrid.span(1); wrapMode: Text.WordWrap }
                WhiteTextField {
                    id: projectNameDataText
                    objectName: "projectNameDataText"
                    Layout.columnSpan: 4
                    Layout.preferredWidth: dataGrid.span(4)
                }
                Item { Layout.preferredWidth: dataGrid.span(1) }

                Item { Layout.preferredWidth: dataGrid.span(1) }
                ColouredButton {
                    objectName: "copyDataButton"
                    text: "Copy Data"
                    enabled: readyToCopyData()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: dataGrid.span(2)
                    onClicked: copyDataClicked()
                }
                ColouredButton {
                    objectName: "eraseMemoryButton"
                    text: "Erase Memory"
                    danger: true
                    enabled: readyToEraseMemory()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: dataGrid.span(2)
                    onClicked: eraseMemoryPopup.open()
                }
                Item { Layout.preferredWidth: dataGrid.span(1) }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
                Label { text: "Progress:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

                Label { text: "Data"; Layout.preferredWidth: dataGrid.span(1) }
                TextProgressBar { id: dataProgress; objectName: "dataProgress"; Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5); Layout.preferredHeight: 35 }
            }
        }

        // ---- "Settings" ----
        Item {
            objectName: "settingsPage"
            GridLayout {
                id: settingsGrid
                readonly property real cell: (width - 5 * columnSpacing) / 6
                function span(n) { return cell * n + columnSpacing * (n - 1) }
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                columns: 6
                columnSpacing: 10
                rowSpacing: 10

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
                Label { text: "Camera Device:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

                Label { text: "Port"; Layout.preferredWidth: settingsGrid.span(1) }
                ComboBox {
                    id: devicesComboSettings
                    objectName: "devicesComboSettings"
                    textRole: "value"
                    model: ListModel { id: settingsDeviceModel }
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Item { Layout.preferredWidth: settingsGrid.span(1) }

                Item { Layout.preferredWidth: settingsGrid.span(1) }
                Button {
                    objectName: "refreshDevicesSettingsButton"
                    text: "Refresh Devices"
                    Layout.columnSpan: 2
                    Layout.preferredWidth: settingsGrid.span(2)
                    onClicked: refreshDevices()
                }
                Button {
                    objectName: "connectButton"
                    text: "Connect"
                    enabled: readyToReadSettings()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: settingsGrid.span(2)
                    onClicked: connectButtonClicked()
                }
                Item { Layout.preferredWidth: settingsGrid.span(1) }

                Item { Layout.preferredWidth: settingsGrid.span(1) }
                Label {
                    objectName: "settingsHint"
                    text: readyToReadSettings() ? "" : connectHint
                    wrapMode: Text.WordWrap
                    Layout.columnSpan: 5
                    Layout.preferredWidth: settingsGrid.span(5)
                }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
                Label { text: "Camera Settings:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

                Label { text: "Firmware:"; Layout.preferredWidth: settingsGrid.span(1) }
                Label { id: firmwareLabel; objectName: "firmwareLabel"; text: "-"; elide: Text.ElideRight; Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

                Label { text: "Battery:"; Layout.preferredWidth: settingsGrid.span(1) }
                Label { id: batteryLabel; objectName: "batteryLabel"; text: "-"; elide: Text.ElideRight; Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

                Label { text: "Date/Time"; Layout.preferredWidth: settingsGrid.span(1) }
                WhiteTextField {
                    id: datetimeText
                    objectName: "datetimeText"
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Button {
                    objectName: "nowButton"
                    text: "Now"
                    Layout.preferredWidth: settingsGrid.span(1)
                    onClicked: datetimeText.text = Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
                }

                Label { text: "Record LED"; Layout.preferredWidth: settingsGrid.span(1) }
                CheckBox {
                    id: recLedCheck
                    objectName: "recLedCheck"
                    text: "LED is on while recording"
                    checked: true
                    Layout.columnSpan: 5
                    Layout.preferredWidth: settingsGrid.span(5)
                }

                Label { text: "Video interval"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
                Slider {
                    id: videoIntervalSlider
                    objectName: "videoIntervalSlider"
                    from: 0.2
                    to: 10
                    stepSize: 0.1
                    value: 1
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Label {
                    objectName: "videoIntervalLabel"
                    text: videoIntervalSlider.value.toFixed(1) + " seconds"
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: settingsGrid.span(1)
                }

                Label { text: "Photo interval"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
                Slider {
                    id: photoIntervalSlider
                    objectName: "photoIntervalSlider"
                    from: 5
                    to: 120
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: 5
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Label {
                    objectName: "photoIntervalLabel"
                    text: photoIntervalSlider.value.toFixed(0) + " seconds"
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: settingsGrid.span(1)
                }

                Label { text: "Photo timeout"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
                Slider {
                    id: photoTimeoutSlider
                    objectName: "photoTimeoutSlider"
                    from: 5
                    to: 360
                    stepSize: 5
                    value: 90
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Label {
                    objectName: "photoTimeoutLabel"
                    text: photoTimeoutSlider.value.toFixed(0) + " minutes"
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: settingsGrid.span(1)
                }

                Label { text: "E1 Firmware"; Layout.preferredWidth: settingsGrid.span(1) }
                ComboBox {
                    id: e1FirmwareCombo
                    objectName: "e1FirmwareCombo"
                    model: ["0.26", "0.29", "0.30 (in beta, not officially supported)"]
                    Layout.columnSpan: 4
                    Layout.preferredWidth: settingsGrid.span(4)
                }
                Item { Layout.preferredWidth: settingsGrid.span(1) }

                Item { Layout.preferredWidth: settingsGrid.span(1) }
                Button {
                    objectName: "saveSettingsButton"
                    text: "Save Settings"
                    enabled: readyToSaveCameraSettings()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: settingsGrid.span(2)
                    onClicked: saveCameraSettingsClicked()
                }
                ColouredButton {
                    objectName: "resetSettingsButton"
                    text: "Reset Settings"
                    danger: true
                    enabled: readyToResetCameraSettings()
                    Layout.columnSpan: 2
                    Layout.preferredWidth: settingsGrid.span(2)
                    onClicked: resetCameraSettingsClicked()
                }
                Item { Layout.preferredWidth: settingsGrid.span(1) }

                Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
                Label { text: "Progress:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
                Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

                Label { text: "Settings"; Layout.preferredWidth: settingsGrid.span(1) }
                TextProgressBar { id: settingsProgress; objectName: "settingsProgress"; Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5); Layout.preferredHeight: 35 }
            }
        }
    }

    // ---- stitch settings dialog ---------------------------------------------

    PopupPanel {
        id: stitchDialog
        objectName: "stitchDialog"
        x: 100
        y: 100
        width: 500
        height: 700
        focus: true
        closePolicy: Popup.NoAutoClose

        // The fifteen angle and offset fields by their setting's name.
        property var fields: ({})

        GridLayout {
            id: stitchGrid
            readonly property real cell: (width - 6 * columnSpacing) / 7
            function span(n) { return cell * n + columnSpacing * (n - 1) }
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            columns: 7
            columnSpacing: 6
            rowSpacing: 6

            Label {
                text: "Custom camera calibration settings"
                font.bold: true
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }

            Label { text: "Your Marovex 360 serial: "; Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }
            WhiteTextField {
                id: serialText
                objectName: "serialText"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
            }
            Button {
                objectName: "downloadButton"
                text: "Download"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: {
                    settings["Serialnumber"] = serialText.text
                    downloadStitchSettings()
                }
            }

            Button {
                objectName: "defaultsButton"
                text: "Defaults"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: setStitchDefaults()
            }
            Button {
                objectName: "resetStitchButton"
                text: "Reset"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: loadStitchSettings()
            }
            Item { Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }

            Label { text: "Camera:"; Layout.preferredWidth: stitchGrid.span(1) }
            Repeater {
                model: 3
                Label {
                    text: String(index + 1)
                    horizontalAlignment: Text.AlignHCenter
                    Layout.columnSpan: 2
                    Layout.preferredWidth: stitchGrid.span(2)
                }
            }

            // One row per quantity: its label and a field for each camera.
            Repeater {
                model: [["Yaw", "Yaw: "], ["Pitch", "Pitch: "], ["Roll", "Roll: "], ["OffsetX", "Offset X: "], ["OffsetY", "Offset Y: "]]
                RowLayout {
                    id: stitchRow
                    property string quantity: modelData[0]
                    spacing: stitchGrid.columnSpacing
                    Layout.columnSpan: 7
                    Layout.preferredWidth: stitchGrid.span(7)
                    Label { text: modelData[1]; Layout.preferredWidth: stitchGrid.span(1) }
                    Repeater {
                        model: 3
                        WhiteTextField {
                            readonly property string key: "Camera" + (index + 1) + stitchRow.quantity
                            objectName: key + "Text"
                            enabled: overwriteCheck.checked
                            Layout.preferredWidth: stitchGrid.span(2)
                            Component.onCompleted: stitchDialog.fields[key] = this
                        }
                    }
                }
            }

            GreyingCheckBox {
                id: radiansCheck
                objectName: "radiansCheck"
                text: "Angles are in Radians"
                enabled: overwriteCheck.checked
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }
            GreyingCheckBox {
                id: overwriteCheck
                objectName: "overwriteCheck"
                text: "Overwrite camera angles in template"
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }

            Item { Layout.columnSpan: 7; Layout.preferredHeight: 10; Layout.preferredWidth: stitchGrid.span(7) }

            ColouredButton {
                objectName: "saveStitchButton"
                text: "Save"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: {
                    saveStitchSettings()
                    stitchDialog.close()
                }
            }
            Button {
                objectName: "cancelStitchButton"
                text: "Cancel"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: stitchDialog.close()
            }
            Item { Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }
        }
    }

    // ---- shared pop-ups -----------------------------------------------------

    PopupPanel {
        id: messagePopup
        objectName: "messagePopup"
        x: 100
        y: 100
        width: 500
        height: 200
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        ColumnLayout {
            anchors.fill: parent
            Label { text: "Info"; font.bold: true; Layout.fillWidth: true }
            Label {
                id: messageText
                objectName: "messageText"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            Button {
                objectName: "messageOkButton"
                text: "Ok"
                Layout.alignment: Qt.AlignHCenter
                onClicked: messagePopup.close()
            }
        }
    }

    PopupPanel {
        id: waitPopup
        objectName: "waitPopup"
        x: 100
        y: 100
        width: 500
        height: 200
        closePolicy: Popup.NoAutoClose

        ColumnLayout {
            anchors.fill: parent
            Label {
                text: "Please wait ..."
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Label {
                id: waitText
                objectName: "waitText"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    PopupPanel {
        id: eraseCardsPopup
        objectName: "eraseCardsPopup"
        x: 100
        y: 100
        width: 500
        height: 200
        focus: true
        closePolicy: Popup.NoAutoClose

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Label { text: "Please check all that apply:"; Layout.fillWidth: true }
            CheckBox { id: eraseCardsCheck; objectName: "eraseCardsCheck"; text: "Erase cards. This can't be undone."; checked: true }
            CheckBox { id: syncConfigCheck; objectName: "syncConfigCheck"; text: "Write sync configuration files"; checked: true }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                ColouredButton {
                    objectName: "eraseCardsConfirmButton"
                    text: "Erase"
                    danger: true
                    onClicked: {
                        eraseCardsClicked(eraseCardsCheck.checked, syncConfigCheck.checked)
                        eraseCardsPopup.close()
                    }
                }
                Button { objectName: "eraseCardsCancelButton"; text: "Cancel"; onClicked: eraseCardsPopup.close() }
            }
        }
    }

    PopupPanel {
        id: eraseMemoryPopup
        objectName: "eraseMemoryPopup"
        x: 100
        y: 100
        width: 500
        height: 200
        focus: true
        closePolicy: Popup.NoAutoClose

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Label { text: "Please check all that apply:"; Layout.fillWidth: true }
            CheckBox { id: eraseMemoryCheck; objectName: "eraseMemoryCheck"; text: "Erase memory. This can't be undone."; checked: true }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                ColouredButton {
                    objectName: "eraseMemoryConfirmButton"
                    text: "Erase"
                    danger: true
                    onClicked: {
                        eraseMemoryClicked(eraseMemoryCheck.checked)
                        eraseMemoryPopup.close()
                    }
                }
                Button {
                    objectName: "eraseMemoryCancelButton"
                    text: "Cancel"
                    onClicked: {
                        eraseMemoryClicked(false)
                        eraseMemoryPopup.close()
                    }
                }
            }
        }
    }

    // ---- file dialogs -------------------------------------------------------

    Dialogs.FileDialog {
        id: sourceFolderDialog
        objectName: "sourceFolderDialog"
        property int card: 1
        function openFor(cardNumber) {
            card = cardNumber
            open()
        }
        title: "Choose a directory"
        selectFolder: true
        selectMultiple: false
        sidebarVisible: true
        modality: Qt.WindowModal
        folder: shortcuts.desktop
        onAccepted: addSourceFolder(card, urlToPath(fileUrl))
    }

    Dialogs.FileDialog {
        id: destinationFolderDialog
        objectName: "destinationFolderDialog"
        property var field: null
        function openFor(target) {
            field = target
            open()
        }
        title: "Choose the target directory"
        selectFolder: true
        selectMultiple: false
        sidebarVisible: true
        modality: Qt.WindowModal
        folder: shortcuts.movies
        onAccepted: {
            if (field)
                setDestinationFolder(field, urlToPath(fileUrl))
        }
    }

    Dialogs.FileDialog {
        id: templateFileDialog
        objectName: "templateFileDialog"
        title: "Select a stitching template"
        selectExisting: true
        selectMultiple: false
        sidebarVisible: true
        modality: Qt.WindowModal
        folder: shortcuts.movies
        nameFilters: ["Autopano Project Template (*.kava)"]
        onAccepted: addTemplateFile(urlToPath(fileUrl))
    }

    // Opened only by updateFirmwareClicked, which no control calls.
    Dialogs.FileDialog {
        id: firmwareFileDialog
        objectName: "firmwareFileDialog"
        title: "Please select the new firmware file"
        selectExisting: true
        selectMultiple: false
        sidebarVisible: true
        modality: Qt.WindowModal
        folder: shortcuts.documents
        nameFilters: ["Marovex Firmware (*.hex)"]
        onAccepted: {
            var path = urlToPath(fileUrl)
            var port = getSelectedSettingsDeviceName()
            appController.updateFirmware(port, path)
        }
        // Without a chosen file no job starts, so the window must not stay busy.
        onRejected: dataCopying = false
    }
}
