import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// Minimal window: the signals and functions the application controller wires.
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

    signal copyFiles(string dir1, string dir2, string dir3, string targetDir, string templatePath, string projectName)
    signal copyData(string port, string targetDir, string projectName)
    signal eraseCards(string dir1, string dir2, string dir3, bool eraseCards, bool createSyncConfig)
    signal readCameraSettings(string port)
    signal saveCameraSettings(string port, string date, int recLedOn, double loggingInterval, double timelapseInterval, double timelapseTimeout, int e1FirmwareVersion)
    signal resetCameraSettings(string port)
    signal eraseMemory(string port)
    signal exitApp()

    function updateCardProgress(cardNumber, from, to, value, text) {}
    function updateDataProgress(from, to, value, text) {}
    function updateCameraSettingsProgress(from, to, value, text) {}
    function updateFirmwareProgress(from, to, value, text) {}
    function updateCameraSettings(firmware, battery, date, recLedOn, loggingInterval, timelapseInterval, timelapseTimeout, e1FirmwareVersion) {}

    footer: Label {
        padding: 10
        text: "Version " + appController.getVersion()
        color: "#CCCCCC"
    }
}
