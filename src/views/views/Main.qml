import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Marovex.Window 1.0
import "Texts.js" as Texts

// The main window: the frame, the state the tabs share, the functions the
// application controller calls, and the wiring between the tabs, the pop-ups,
// the file dialogs and "appController". Each piece is a component of its own.
ApplicationWindow {
    id: window
    visible: true
    // Resizable down to what a 1024x768 screen holds; the tabs scroll when the window is lower
    // than their content. A first run fits the screen; later runs open where the last one closed.
    minimumWidth: 640
    minimumHeight: 640
    width: Math.min(760, Screen.desktopAvailableWidth)
    height: Math.max(minimumHeight, Math.min(1005, Screen.desktopAvailableHeight - 60))
    // While a copy job runs, its share done comes first, where a task bar shows it.
    title: cardsJob.copyRunning && cardsJob.percent >= 0 ? cardsJob.percent + "% — Marovex 360" : "Marovex 360"

    // The lists the combo boxes show, and their rules: the card sources with each card's row, the controller
    // ports with the one chosen for the user, the stitching templates.
    readonly property CardSources cardSources: CardSources {
        controller: appController
        onSelectionChanged: {
            copyFilesTab.card1Index = cardSources.cardIndex(1)
            copyFilesTab.card2Index = cardSources.cardIndex(2)
            copyFilesTab.card3Index = cardSources.cardIndex(3)
        }
    }
    readonly property ControllerPorts controllerPorts: ControllerPorts { controller: appController }
    readonly property TemplateList templateList: TemplateList { controller: appController }
    property var settings: ({})

    // The jobs on the cards and their destination: the copy job, the erase check and Erase Cards, and stitching, which
    // reads what a copy job writes into the same folder (one of the two at a time).
    readonly property CardsJob cardsJob: CardsJob {
        cardPaths: cardSources.cardPaths
        destination: copyFilesTab.destination
        backupFolder: copyFilesTab.backupFolder
        // Another destination, project or card clears the last results (the stitch bar's and the summary's too).
        projectName: copyFilesTab.projectName
        stitch: window.stitchJob
        summary: copySummaryState
        waiting: stitchJob.busy
        onCopyEnded: function (quit) { window.copyEnded(quit) }
    }
    readonly property StitchJob stitchJob: StitchJob {
        destination: copyFilesTab.destination
        waiting: cardsJob.busy
    }
    // The jobs on the controller's port, one at a time: their busy flags, reports and rules.
    readonly property DataJob dataJob: DataJob {
        portChosen: copyDataTab.deviceIndex >= 0
        destination: copyDataTab.destination
        waiting: settingsJob.busy
        onDownloadFinished: function (folder) { window.suggestSensorMatch(folder, copyFilesTab.destination) }
    }
    readonly property SettingsJob settingsJob: SettingsJob {
        port: settingsDeviceName()
        dateProblem: settingsTab.dateProblem
        waiting: dataJob.busy
        onReadBackRequested: function (port) { window.readCameraSettings(port) }
    }
    readonly property SensorMatchJob matchJob: SensorMatchJob {
        dataJob: window.dataJob
        takesFolder: copyFilesTab.destination
        folderHoldsCsv: appController.hasSensorData(copyDataTab.destination)
        clockOffsetProblem: copyDataTab.clockOffsetProblem
        waiting: settingsJob.busy
    }
    // No job runs that the window must outlive.
    readonly property ExitRule exitRule: ExitRule {
        jobs: [cardsJob, stitchJob, dataJob, settingsJob]
        copyJob: cardsJob
    }

    signal copyFiles(string dir1, string dir2, string dir3, string targetDir, string templatePath, string projectName)
    signal copyData(string port, string targetDir, string projectName)
    signal eraseCards(string dir1, string dir2, string dir3, bool eraseCards, bool createSyncConfig)
    signal readCameraSettings(string port)
    signal saveCameraSettings(string port, string date, int recLedOn, double loggingInterval, double timelapseInterval, double timelapseTimeout, int e1FirmwareVersion)
    signal resetCameraSettings(string port)
    signal eraseMemory(string port, bool force)
    signal checkEraseMemory(string port)
    signal matchSensorData(string takesDir, string csvDir, double tolerance, bool force, string offset, int maxOffset)
    signal suggestSensorMatch(string csvDir, string takesDir)
    signal exitApp()
    signal stitchPhotos(string targetDir)
    signal stitchVideos(string targetDir)
    signal cancelStitching()
    signal cancelCopy()

    Component.onCompleted: {
        restoreGeometry()
        refreshDrives()
        loadTemplates()
        refreshDestination()
        copyFilesTab.backupFolder = textOf(appController.getBackupFolder())
        loadStitchSettings()
    }

    // The frame's close control is refused like "Exit", so no job outlives the window; a copy job alone can be
    // cancelled to quit.
    onClosing: function (close) {
        if (exitRule.closeRequested()) {
            if (cardsJob.checking)
                appController.cancelEraseCheck() // it only reads: the window does not wait for it
            appController.setWindowGeometry({ x: x, y: y, width: width, height: height })
            storeBackupFolder() // typed, and the window closed from its frame with the focus still in the field
            return
        }
        close.accepted = false
        if (exitRule.copyAlone)
            closeCopyPopup.open()
        else
            showWarning("Please wait until the running job has finished.")
    }

    // What the refused close showed goes by itself when the jobs have ended.
    Connections {
        target: exitRule
        function onRefusalOver() {
            if (messagePopup.visible)
                messagePopup.close()
            if (closeCopyPopup.visible)
                closeCopyPopup.close()
        }
    }

    // The last run's place and size, when they still fit one of the screens.
    function restoreGeometry() {
        var saved = appController.getWindowGeometry()
        if (!saved || saved.width === undefined)
            return
        var width = Math.max(minimumWidth, Number(saved.width))
        var height = Math.max(minimumHeight, Number(saved.height))
        var screens = Qt.application.screens
        for (var i = 0; i < screens.length; ++i) {
            var screen = screens[i]
            // The title bar's middle must lie on the screen, so the window can be grabbed.
            var middle = Number(saved.x) + width / 2
            if (middle >= screen.virtualX && middle < screen.virtualX + screen.width
                    && saved.y >= screen.virtualY && saved.y < screen.virtualY + screen.height - 40) {
                window.width = Math.min(width, screen.desktopAvailableWidth)
                window.height = Math.min(height, screen.desktopAvailableHeight)
                window.x = Number(saved.x)
                window.y = Number(saved.y)
                return
            }
        }
    }

    // ---- helpers ------------------------------------------------------------

    function textOf(value) {
        return Texts.textOf(value)
    }

    function urlToPath(url) {
        return Texts.urlToPath(url)
    }

    // A result ("Done"), a warning and an error, each under its own title.
    function showMessage(text) {
        messagePopup.show(text, "done")
    }

    function showWarning(text) {
        messagePopup.show(text, "warning")
    }

    function showError(text) {
        messagePopup.show(text, "error")
    }

    // ---- Copy Files ---------------------------------------------------------

    function refreshDrives() {
        cardSources.refresh()
    }

    // The lists after volumes came or went, as cardSources decides; a selected card that is gone says so on its
    // bar, unless a job runs on it (the job tells itself).
    function mountsChanged() {
        var removed = cardSources.followMounts([cardsJob.card1.busy, cardsJob.card2.busy, cardsJob.card3.busy])
        for (var i = 0; i < removed.length; ++i)
            cardsJob.cardRemoved(removed[i])
    }

    function cardIndices() {
        return [copyFilesTab.card1Index, copyFilesTab.card2Index, copyFilesTab.card3Index]
    }

    // A chosen folder goes in front of every card list; the other cards keep what they had.
    function addSourceFolder(card, path) {
        cardSources.addFolder(card, path)
        cardChosenByHand(card)
    }

    function cardChosenByHand(card) {
        cardSources.chooseByHand(card)
        cardsJob.clearResults()
    }

    function loadTemplates() {
        templateList.refresh()
        if (templateList.count > 0)
            copyFilesTab.templateIndex = 0
    }

    function addTemplateFile(path) {
        templateList.addFile(path)
        copyFilesTab.templateIndex = 0
    }

    function refreshDestination() {
        var movies = textOf(appController.getMoviesLocation())
        copyFilesTab.destination = movies
        copyDataTab.destination = movies
    }

    // The Copy Files destination ("files") also sets the Copy Data one; "data" only its own.
    function setDestinationFolder(target, path) {
        copyDataTab.destination = path
        if (target === "files")
            copyFilesTab.destination = path
    }

    // Kept for the next start; the copy job reads it from there.
    function setBackupFolder(path) {
        copyFilesTab.backupFolder = path
        storeBackupFolder()
    }

    // Written only when it differs from the stored one: a field left without a change, or Copy Files after the
    // folder was accepted, writes nothing.
    function storeBackupFolder() {
        if (textOf(appController.getBackupFolder()) !== copyFilesTab.backupFolder)
            appController.setBackupFolder(copyFilesTab.backupFolder)
    }

    CopySummaryState { id: copySummaryState; objectName: "copySummary" }
    Connections {
        target: appController
        function onCopyFilesSummarized(summary) { copySummaryState.show(summary) }
    }

    function copyFilesClicked() {
        if (!cardsJob.startCopy())
            return
        var cards = cardIndices()
        appController.setCopyAgain(copyFilesTab.copyAgain)
        storeBackupFolder()
        copyFiles(cardSources.keyAt(cards[0]), cardSources.keyAt(cards[1]), cardSources.keyAt(cards[2]),
                  copyFilesTab.destination, templateList.keyAt(copyFilesTab.templateIndex), copyFilesTab.projectName)
    }

    // The cards the erase pop-up names: the chosen ones, with their volume labels.
    function chosenCards() {
        return cardSources.chosenCards()
    }

    // The pop-up opens at once with the check's bars; Erase waits for the check's end (eraseCheckFinished).
    function openEraseCards() {
        if (!cardsJob.startCheck())
            return
        var cards = cardIndices()
        eraseCardsPopup.cards = chosenCards()
        eraseCardsPopup.open()
        appController.checkCardCopies(cardSources.keyAt(cards[0]), cardSources.keyAt(cards[1]), cardSources.keyAt(cards[2]))
    }

    // The outcome of each card's next check report, which the controller sends just before it.
    function updateEraseCheckOutcome(cardNumber, outcome) {
        cardsJob.setNextCheckOutcome(cardNumber, outcome)
    }

    function updateEraseCheckProgress(cardNumber, from, to, value, text) {
        cardsJob.setCheckReport(cardNumber, from, to, value, text)
    }

    function eraseCheckFinished(result) {
        cardsJob.checkFinished(result)
    }

    function eraseCardsClicked(eraseCardsChecked, createSyncConfigChecked) {
        if (!cardsJob.eraseReady)
            return
        var cards = cardIndices()
        eraseCards(cardSources.keyAt(cards[0]), cardSources.keyAt(cards[1]), cardSources.keyAt(cards[2]),
                   eraseCardsChecked, createSyncConfigChecked)
    }

    function stitchPhotosClicked() {
        if (stitchJob.start())
            stitchPhotos(copyFilesTab.destination)
    }

    function stitchVideosClicked() {
        if (stitchJob.start())
            stitchVideos(copyFilesTab.destination)
    }

    // The outcome of the stitch job's next report, which the controller sends just before it.
    function updateStitchOutcome(outcome) {
        stitchJob.setNextOutcome(outcome)
    }

    function updateStitchProgress(from, to, value, text) {
        stitchJob.setReport(from, to, value, text)
    }

    // The outcome of each card's next report, which the controller sends just before it.
    function updateCardOutcome(cardNumber, outcome) {
        cardsJob.setNextCardOutcome(cardNumber, outcome)
    }

    // The copy job ends with its last card's report (cardsJob.copyEnded).
    function updateCardProgress(cardNumber, from, to, value, text) {
        cardsJob.setCardReport(cardNumber, from, to, value, text)
    }

    // The copy job's end: the window closes when Cancel was pressed to quit.
    function copyEnded(quit) {
        if (quit)
            Qt.callLater(window.close)
    }

    function updateCopyProgress(percent) {
        cardsJob.setPercent(percent)
    }

    function cancelCopyClicked() {
        if (cardsJob.cancel())
            cancelCopy()
    }

    function cancelCopyAndQuit() {
        if (cardsJob.cancelToQuit())
            cancelCopy()
    }

    // ---- stitch settings ----------------------------------------------------

    function loadStitchSettings() {
        settings = appController.getSettings()
    }

    function saveStitchSettings(changed) {
        appController.updateSettings(changed)
        loadStitchSettings()
    }

    // ---- devices ------------------------------------------------------------

    // The ports listed again; the one chosen for the user (controllerPorts' rule) goes to both tabs.
    function refreshDevices() {
        controllerPorts.refresh()
        var best = controllerPorts.automaticIndex
        if (best >= 0) {
            copyDataTab.deviceIndex = best
            settingsTab.deviceIndex = best
        }
    }

    // The port at a tab's row, recorded with the controller as the port in use.
    function selectedDeviceName(index) {
        return controllerPorts.usePort(index)
    }

    function getSelectedDataDeviceName() {
        return selectedDeviceName(copyDataTab.deviceIndex)
    }

    function getSelectedSettingsDeviceName() {
        return selectedDeviceName(settingsTab.deviceIndex)
    }

    // The Settings tab's device, without recording it as the port; bindings on it follow the list.
    function settingsDeviceName() {
        var ports = controllerPorts.keys
        var index = settingsTab.deviceIndex
        return index >= 0 && index < ports.length ? ports[index] : ""
    }

    // ---- Copy Data and Settings ---------------------------------------------

    function copyDataClicked() {
        if (dataJob.startDownload())
            copyData(getSelectedDataDeviceName(), copyDataTab.destination, copyDataTab.projectName)
    }

    // The takes of the Copy Files destination with the CSV files of the data destination.
    function matchSensorDataClicked() {
        if (!matchJob.startMatch())
            return
        // The largest offset searched is the INI file's.
        matchSensorData(copyFilesTab.destination, copyDataTab.destination, 2, false, copyDataTab.clockOffset.trim(), -1)
    }

    // The download's result stays on the bar; the suggestion goes on the line below it.
    function showSensorMatchSuggestion(text) {
        dataJob.showSuggestion(text)
    }

    // The pop-up opens at once and tells, once the controller was asked, whether its datasets were all downloaded.
    function openEraseMemoryPopup() {
        if (!dataJob.startEraseCheck())
            return
        checkEraseMemory(getSelectedDataDeviceName())
        eraseMemoryPopup.open()
    }

    function eraseMemoryChecked(safe, text) {
        dataJob.eraseChecked(safe, text)
    }

    function eraseMemoryClicked(eraseMemoryChecked, force) {
        if (eraseMemoryChecked && dataJob.startErase())
            eraseMemory(getSelectedDataDeviceName(), force === true)
    }

    // A reset reads the settings back at its end.
    function startSettingsJob(reset) {
        var port = getSelectedSettingsDeviceName()
        if (reset)
            settingsJob.beginReset(port)
        else
            settingsJob.begin(port)
        waitPopup.outcome = "running"
        waitPopup.text = ""
        waitPopup.report = null
        if (!waitPopup.visible)
            waitPopup.open()
        return port
    }

    function connectButtonClicked() {
        if (settingsJob.ready)
            readCameraSettings(startSettingsJob(false))
    }

    function saveCameraSettingsClicked() {
        if (!settingsJob.saveReady)
            return
        var port = startSettingsJob(false)
        saveCameraSettings(port, settingsTab.clock.textToSend(), settingsTab.recLedOn, settingsTab.loggingInterval,
                           settingsTab.timelapseInterval, settingsTab.timelapseTimeout, settingsTab.e1FirmwareVersion)
    }

    // Asks first; resetCameraSettingsConfirmed then runs the reset and reads the settings back.
    function resetCameraSettingsClicked() {
        if (settingsJob.resetReady)
            resetSettingsPopup.open()
    }

    function resetCameraSettingsConfirmed() {
        if (settingsJob.resetReady)
            resetCameraSettings(startSettingsJob(true))
    }

    // The file first, then the question; updateFirmwareConfirmed runs the firmware tool.
    function updateFirmwareClicked() {
        if (settingsJob.firmwareReady)
            fileDialog("firmwareFileDialog").openCentred()
    }

    function firmwareFileChosen(path) {
        updateFirmwarePopup.firmwareFile = path
        updateFirmwarePopup.open()
    }

    function updateFirmwareConfirmed() {
        if (settingsJob.firmwareReady)
            appController.updateFirmware(startSettingsJob(false), updateFirmwarePopup.firmwareFile)
    }

    // A controller job's last report in the wait pop-up, which stays with the last line of a job that failed, was
    // refused or did not do all it should, as its outcome says.
    function showJobProgress(job) {
        var state = job.waitState
        waitPopup.text = ""
        waitPopup.report = job.report
        if (state === "") {
            if (waitPopup.visible)
                waitPopup.close()
            return
        }
        waitPopup.outcome = state
        if (!waitPopup.visible)
            waitPopup.open()
        waitPopup.text = job.text
    }

    // The outcomes of the controller jobs' next reports, which the controller sends just before each.
    function updateDataOutcome(outcome) {
        dataJob.setNextOutcome(outcome)
    }

    function updateCameraSettingsOutcome(outcome) {
        settingsJob.setNextOutcome(outcome)
    }

    // The firmware tool reports on the Settings tab's bar.
    function updateFirmwareOutcome(outcome) {
        settingsJob.setNextOutcome(outcome)
    }

    function updateDataProgress(from, to, value, text) {
        dataJob.setReport(from, to, value, text)
        showJobProgress(dataJob)
    }

    function updateCameraSettingsProgress(from, to, value, text) {
        settingsJob.setReport(from, to, value, text)
        showJobProgress(settingsJob)
    }

    function updateFirmwareProgress(from, to, value, text) {
        settingsJob.setReport(from, to, value, text)
        showJobProgress(settingsJob)
    }

    function updateCameraSettings(firmware, battery, date, recLedOn, loggingInterval, timelapseInterval, timelapseTimeout, e1FirmwareVersion) {
        settingsJob.settingsRead()
        settingsTab.showSettings(firmware, battery, date, recLedOn, loggingInterval, timelapseInterval, timelapseTimeout, e1FirmwareVersion)
        if (waitPopup.visible)
            waitPopup.close()
    }

    // ---- dive profile -------------------------------------------------------

    // The periods of a download or of opened CSV files; a file that could not be shown is told, and an
    // answer without any period keeps what the view showed.
    function updateProfiles(periods, errors) {
        dataJob.showProfiles(periods)
        var lines = errors ? Array.prototype.slice.call(errors) : []
        if (lines.length > 0)
            showWarning(lines.join("\n"))
    }

    function openCsvFiles(urls) {
        var paths = []
        for (var i = 0; i < urls.length; ++i)
            paths.push(urlToPath(urls[i]))
        if (paths.length > 0)
            appController.openProfiles(paths)
    }

    // ---- shared models ------------------------------------------------------

    // What the user picks in a card's list is that card's row.
    Connections {
        target: copyFilesTab
        function onCard1IndexChanged() { cardSources.setCardIndex(1, copyFilesTab.card1Index) }
        function onCard2IndexChanged() { cardSources.setCardIndex(2, copyFilesTab.card2Index) }
        function onCard3IndexChanged() { cardSources.setCardIndex(3, copyFilesTab.card3Index) }
    }

    // ---- frame --------------------------------------------------------------

    header: TabBar {
        id: tabBar
        objectName: "tabBar"
        currentIndex: swipeView.currentIndex
        TabButton { objectName: "copyFilesTab"; Accessible.name: text; text: "Copy Files" }
        TabButton { objectName: "copyDataTab"; Accessible.name: text; text: "Copy Data" }
        TabButton { objectName: "settingsTab"; Accessible.name: text; text: "Settings" }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 8
        RowLayout {
            id: footerRow
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            Label {
                objectName: "versionLabel"
                text: "Version " + textOf(appController.getVersion())
                color: "#CCCCCC"
                visible: !fieldHintLabel.visible
                Layout.fillWidth: true
            }
            // The hint of the field pointed at or focused in the tab shown, in the version's place: here it covers
            // no field, where a tool tip by the field covered the row above it. Two lines at most, as the footer
            // keeps its height.
            HintLabel {
                id: fieldHintLabel
                objectName: "fieldHint"
                text: swipeView.currentItem ? swipeView.currentItem.fieldHint : ""
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            HintLabel {
                objectName: "exitButtonReason"
                text: exitRule.reason
            }
            ActionButton {
                objectName: "exitButton"
                text: "Exit"
                enabled: exitRule.ready
                reason: exitRule.reason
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
        // Not a stop of its own for Tab, which would land on the control last focused in it without its frame.
        activeFocusOnTab: false

        CopyFilesTab {
            id: copyFilesTab
            driveModel: cardSources
            templateModel: templateList
            settings: window.settings
            cardReports: cardsJob.reports
            copyEnabled: cardsJob.ready
            copyReason: cardsJob.reason
            eraseEnabled: cardsJob.eraseReady
            eraseReason: cardsJob.eraseReason
            copying: cardsJob.busy
            copySummary: copySummaryState
            focusItem: window.activeFocusItem
            onRefreshCardsRequested: refreshDrives()
            onEraseCardsRequested: openEraseCards()
            onSourceFolderRequested: fileDialog("sourceFolderDialog").openFor(card)
            onCardChosen: cardChosenByHand(card)
            onDestinationFolderRequested: fileDialog("destinationFolderDialog").openFor("files")
            onDestinationEdited: copyDataTab.destination = text
            onBackupFolderRequested: fileDialog("backupFolderDialog").openCentred()
            onBackupFolderEdited: setBackupFolder(text)
            onProjectNameEdited: copyDataTab.projectName = text
            onStitchSettingsRequested: {
                loadStitchSettings()
                stitchDialog.open()
            }
            onTemplateFileRequested: fileDialog("templateFileDialog").openCentred()
            onRefreshTemplatesRequested: loadTemplates()
            onCopyFilesRequested: copyFilesClicked()
            copyRunning: cardsJob.copyRunning
            cancelEnabled: cardsJob.cancelReady
            cancelReason: cardsJob.cancelReason
            onCancelCopyRequested: cancelCopyClicked()
            stitchReport: stitchJob.report
            stitchEnabled: stitchJob.ready
            stitchReason: stitchJob.reason
            stitching: stitchJob.busy
            onStitchPhotosRequested: stitchPhotosClicked()
            onStitchVideosRequested: stitchVideosClicked()
            onCancelStitchingRequested: cancelStitching()
        }

        CopyDataTab {
            id: copyDataTab
            deviceModel: controllerPorts
            report: dataJob.report
            suggestion: dataJob.suggestion
            copyEnabled: dataJob.ready
            copyReason: dataJob.reason
            eraseEnabled: dataJob.eraseReady
            eraseReason: dataJob.eraseReason
            hint: settingsJob.connectHint
            focusItem: window.activeFocusItem
            onRefreshDevicesRequested: refreshDevices()
            onDestinationFolderRequested: fileDialog("destinationFolderDialog").openFor("data")
            onCopyDataRequested: copyDataClicked()
            onEraseMemoryRequested: openEraseMemoryPopup()
            profiles: dataJob.profiles
            onOpenCsvRequested: fileDialog("csvFileDialog").openIn(copyDataTab.destination)
            matchEnabled: matchJob.ready
            matchReason: matchJob.reason
            onMatchSensorDataRequested: matchSensorDataClicked()
        }

        SettingsTab {
            id: settingsTab
            deviceModel: controllerPorts
            report: settingsJob.report
            connectEnabled: settingsJob.ready
            connectReason: settingsJob.connectReason
            saveEnabled: settingsJob.saveReady
            resetEnabled: settingsJob.resetReady
            resetReason: settingsJob.resetReason
            hint: settingsJob.connectHint
            saveHint: settingsJob.saveReason
            focusItem: window.activeFocusItem
            onRefreshDevicesRequested: refreshDevices()
            onConnectRequested: connectButtonClicked()
            onSaveRequested: saveCameraSettingsClicked()
            onResetRequested: resetCameraSettingsClicked()
            firmwareEnabled: settingsJob.firmwareReady
            firmwareReason: settingsJob.firmwareReason
            onUpdateFirmwareRequested: updateFirmwareClicked()
        }
    }

    // ---- dialogs and pop-ups ------------------------------------------------

    StitchSettingsDialog {
        id: stitchDialog
        settings: window.settings
        fieldRules: appController.stitchFields
        settingsFilePath: textOf(appController.getSettingsFilePath())
        onSaveRequested: saveStitchSettings(changed)
        onReloadRequested: loadStitchSettings()
        onMessageRequested: error ? showError(text) : showMessage(text)
    }

    ConfirmPopup {
        id: resetSettingsPopup
        objectName: "resetSettingsPopup"
        question: "Reset the controller's settings to their defaults?"
        confirmText: "Reset"
        confirmName: "resetSettingsConfirmButton"
        cancelName: "resetSettingsCancelButton"
        onConfirmed: resetCameraSettingsConfirmed()
    }

    ConfirmPopup {
        id: updateFirmwarePopup
        objectName: "updateFirmwarePopup"
        property string firmwareFile: ""
        question: "Update the controller's firmware with " + firmwareFile.substring(firmwareFile.lastIndexOf("/") + 1)
                  + "? Do not unplug the controller until it is done."
        confirmText: "Update Firmware"
        confirmName: "updateFirmwareConfirmButton"
        cancelName: "updateFirmwareCancelButton"
        onConfirmed: updateFirmwareConfirmed()
    }

    MessagePopup { id: messagePopup }

    WaitPopup { id: waitPopup }

    EraseCardsPopup {
        id: eraseCardsPopup
        onEraseRequested: eraseCardsClicked(eraseChecked, syncChecked)
        // Closed while the check reads (Cancel, Escape): the check stops, nothing is erased.
        checking: cardsJob.checking
        checkReports: cardsJob.checkReports
        copyLines: cardsJob.checkLines
        confirmNeeded: cardsJob.confirmNeeded
        onClosed: if (cardsJob.checking) appController.cancelEraseCheck()
    }

    EraseMemoryPopup {
        id: eraseMemoryPopup
        checking: dataJob.eraseChecking
        safe: dataJob.eraseSafe
        checkText: dataJob.eraseCheckText
        onEraseRequested: eraseMemoryClicked(eraseChecked, force)
    }

    CloseCopyPopup {
        id: closeCopyPopup
        onCancelAndQuitRequested: cancelCopyAndQuit()
    }

    // Above the pop-ups: the frame around the control that the keyboard moved the focus to.
    FocusFrame { target: window.activeFocusItem }

    // ---- file dialogs -------------------------------------------------------
    // Each opens centred on the window, at a size that shows the names. Their type is the slowest part of the
    // window to make, so they are made just after the first frame (or at once when one is needed before).
    readonly property rect dialogArea: Qt.rect(x, y, width, height)
    // The serial ports are listed after the first frame too: the system's device listing takes a while.
    property bool startupFinished: false

    function fileDialog(name) {
        fileDialogs.active = true
        return fileDialogs.item[name]
    }

    function finishStartup() {
        if (startupFinished)
            return
        refreshDevices()
        getSelectedSettingsDeviceName() // records the chosen port, which exit switches off
        fileDialogs.active = true
        startupFinished = true
    }

    onFrameSwapped: if (!startupFinished) afterFirstFrame.start()

    Timer {
        id: afterFirstFrame
        interval: 0
        onTriggered: finishStartup()
    }

    Loader {
        id: fileDialogs
        active: false
        sourceComponent: Item {
            property alias sourceFolderDialog: sourceFolderDialog
            property alias destinationFolderDialog: destinationFolderDialog
            property alias backupFolderDialog: backupFolderDialog
            property alias templateFileDialog: templateFileDialog
            property alias csvFileDialog: csvFileDialog
            property alias firmwareFileDialog: firmwareFileDialog

            PathDialog {
                id: sourceFolderDialog
                objectName: "sourceFolderDialog"
                over: window.dialogArea
                property int card: 1
                function openFor(cardNumber) {
                    card = cardNumber
                    openCentred()
                }
                title: "Choose a directory"
                selectFolder: true
                folder: shortcuts.desktop
                onChosen: addSourceFolder(card, path)
            }

            PathDialog {
                id: destinationFolderDialog
                objectName: "destinationFolderDialog"
                over: window.dialogArea
                // "files" or "data": the tab whose "..." opened it.
                property string target: ""
                function openFor(tab) {
                    target = tab
                    openCentred()
                }
                title: "Choose the target directory"
                selectFolder: true
                folder: shortcuts.movies
                onChosen: setDestinationFolder(target, path)
            }

            PathDialog {
                id: backupFolderDialog
                objectName: "backupFolderDialog"
                over: window.dialogArea
                title: "Choose the backup folder"
                selectFolder: true
                folder: shortcuts.home
                onChosen: setBackupFolder(path)
            }

            PathDialog {
                id: templateFileDialog
                objectName: "templateFileDialog"
                over: window.dialogArea
                title: "Select a stitching template"
                selectExisting: true
                folder: shortcuts.movies
                nameFilters: ["Autopano Project Template (*.kava)"]
                onChosen: addTemplateFile(path)
            }

            PathDialog {
                id: csvFileDialog
                objectName: "csvFileDialog"
                over: window.dialogArea
                // Where the downloads go, so the last one's files are at hand.
                function openIn(path) {
                    folder = path !== "" ? Texts.pathToUrl(path) : shortcuts.movies
                    openCentred()
                }
                title: "Open CSV files of earlier downloads"
                selectExisting: true
                selectMultiple: true
                nameFilters: ["Data files (*.csv)", "All files (*)"]
                onAccepted: openCsvFiles(fileUrls)
            }

            PathDialog {
                id: firmwareFileDialog
                objectName: "firmwareFileDialog"
                over: window.dialogArea
                title: "Please select the new firmware file"
                selectExisting: true
                folder: shortcuts.documents
                nameFilters: ["Marovex Firmware (*.hex)"]
                onChosen: firmwareFileChosen(path)
            }
        }
    }
}
