import QtQuick 2.15
import QtTest 1.15

// The profile view of the Copy Data tab, with periods read from small CSV files by the real code:
// the first lasts 6 minutes in datasets every 30 s, down to 15 m, a video start at 1:30, timelapse
// photos at 4:00 and 4:30 and an impossible depth at 3:00; the second holds a single dataset.
WindowTestCase {
    name: "Profile"

    readonly property string smallCsv: fixturesFolder + "/marovex360_reef_20200503-140700.csv"
    readonly property string singleCsv: fixturesFolder + "/marovex360_reef_20200503-153000.csv"

    // What the controller's updateProfiles hands over once it has read the files.
    function showProfiles(paths, extraErrors) {
        var answer = appController.profilesOf(paths)
        win.updateProfiles(answer.periods, Array.prototype.slice.call(answer.errors).concat(extraErrors || []))
    }

    function openProfileOf(paths) {
        createWindow()
        showTab(1)
        showProfiles(paths)
        var chart = item("profileChart")
        waitForRendering(chart)
        return chart
    }

    function test_beforeAnyPeriod() {
        createWindow()
        showTab(1)
        compare(item("profilePeriodCombo").count, 0)
        verify(!item("profileChart").visible)
        verify(item("profileText").visible)
        verify(item("profileText").text.indexOf("No profile yet.") === 0)
    }

    function test_axesOfASmallPeriod() {
        var chart = openProfileOf([smallCsv])
        var combo = item("profilePeriodCombo")
        compare(combo.count, 1)
        verify(/^2020-05-0\d \d\d:\d7, 6 min, max 15\.0 m$/.test(combo.displayText), combo.displayText)
        verify(chart.visible)
        compare(chart.axes.timeMin, 0)
        compare(chart.axes.timeMax, 360)
        compare(chart.axes.depthMin, 0)
        compare(chart.axes.depthMax, 15)
        verify(chart.axes.hasTemperature)
        verify(chart.axes.temperatureMin <= 19.5 && chart.axes.temperatureMin > 18, chart.axes.temperatureMin)
        verify(chart.axes.temperatureMax >= 22 && chart.axes.temperatureMax < 23.5, chart.axes.temperatureMax)
        // The surface at the top, depth growing downwards; temperature growing upwards.
        var area = chart.plotArea
        compare(chart.yForDepth(0), area.y)
        compare(chart.yForDepth(15), area.y + area.height)
        verify(chart.yForTemperature(22) < chart.yForTemperature(19.5))
        compare(chart.xForRuntime(0), area.x)
        compare(chart.xForRuntime(360), area.x + area.width)
        verify(area.width > chart.width / 2 && area.height > 60, JSON.stringify(area))
        // Hours and minutes, named beside the legend as the chart has no room for the axis title.
        compare(chart.axes.timeUnit, "h:mm")
        compare(chart.axes.timeLabels, ["0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06"])
    }

    // On a 1024x768 screen (the window 708 high) and in the lowest window the chart is at least 200 px high.
    function test_chartHeight_data() {
        return [ { tag: "1024x768", height: 708 }, { tag: "lowest window", height: 640 } ]
    }

    function test_chartHeight(data) {
        createWindow()
        win.height = data.height
        tryCompare(win, "height", data.height)
        showTab(1)
        showProfiles([smallCsv])
        var chart = item("profileChart")
        waitForRendering(chart)
        verify(chart.visible)
        tryVerify(function () { return chart.height >= 200 }, 2000, "chart " + chart.height + " px high")
        // The hover line below it keeps its place too.
        var values = item("profileValues")
        verify(values.mapToItem(chart, 0, 0).y >= chart.height, "the values line below the chart")
    }

    function test_marksOfVideoAndPhotos() {
        var chart = openProfileOf([smallCsv])
        var marks = chart.marks
        compare(marks.length, 3)
        compare([marks[0].type, marks[0].runtime], ["v", 90])
        compare([marks[1].type, marks[1].runtime], ["p", 240])
        compare([marks[2].type, marks[2].runtime], ["p", 270])
        compare(marks[0].x, chart.xForRuntime(90))
        compare(marks[1].x, chart.xForRuntime(240))
    }

    function test_gapForTheImpossibleDepth() {
        var chart = openProfileOf([smallCsv])
        compare(chart.impossibleValues, 1)
        // The depth line stops at the dataset before 3:00 and starts again at the one after it.
        var lines = chart.depthLines
        compare(lines.length, 2)
        compare(lines[0].left, chart.xForRuntime(30))
        compare(lines[0].right, chart.xForRuntime(150))
        compare(lines[1].left, chart.xForRuntime(210))
        compare(lines[1].right, chart.xForRuntime(360))
        compare(lines[0].points + lines[1].points, 11)
        // Nor does the impossible depth stretch the axis.
        compare(chart.axes.depthMax, 15)
    }

    function test_hoverShowsTheDataset() {
        var chart = openProfileOf([smallCsv])
        var values = item("profileValues")
        var hint = values.text
        var area = item("profileHoverArea")
        scrollTo(area)
        mouseMove(area, chart.xForRuntime(122), chart.height / 2)
        tryCompare(chart, "hoveredIndex", 3)
        compare(values.text, chart.hoverText)
        verify(/^0:02:00 \(\d\d:09:00\): depth 12\.5 m, temperature 20\.5 °C, heading 90°, roll 1\.5°, pitch -2\.0°$/
               .test(values.text), values.text)
        // The impossible depth is no number, the temperature beside it is.
        mouseMove(area, chart.xForRuntime(181), chart.height / 2)
        tryCompare(chart, "hoveredIndex", 5)
        verify(values.text.indexOf("depth -, temperature 19.5 °C") > 0, values.text)
        mouseMove(area, chart.xForRuntime(92), chart.height / 2)
        tryCompare(chart, "hoveredIndex", 2)
        verify(values.text.indexOf(", video start") > 0, values.text)
        mouseMove(chart, -20, -20)
        tryCompare(chart, "hoveredIndex", -1)
        compare(values.text, hint)
    }

    function test_singleDatasetText() {
        var chart = openProfileOf([singleCsv])
        verify(/, 12 s, max 3\.3 m$/.test(item("profilePeriodCombo").displayText), item("profilePeriodCombo").displayText)
        verify(!chart.visible)
        verify(!item("profileValues").visible)
        var text = item("profileText")
        verify(text.visible)
        verify(/^One dataset, 2020-05-0\d \d\d:\d7:12: depth 3\.3 m, temperature 18\.5 °C, heading 120°, roll 1\.5°, pitch -2\.0°, video start$/
               .test(text.text), text.text)
    }

    function test_periodList() {
        var chart = openProfileOf([smallCsv, singleCsv])
        var combo = item("profilePeriodCombo")
        compare(combo.count, 2)
        compare(combo.currentIndex, 0)
        verify(chart.visible)
        combo.currentIndex = 1
        verify(!chart.visible)
        verify(item("profileText").text.indexOf("One dataset") === 0)
        combo.currentIndex = 0
        verify(chart.visible)
        compare(chart.axes.timeMax, 360)
        // A new answer shows its own first period.
        showProfiles([singleCsv])
        compare(combo.count, 1)
        compare(combo.currentIndex, 0)
        verify(!chart.visible)
    }

    function test_openCsvDialog() {
        createWindow()
        showTab(1)
        item("destinationDataText").text = sampleFolder
        click("openCsvButton")
        var dialog = item("csvFileDialog")
        tryCompare(dialog, "visible", true)
        verify(dialog.selectExisting)
        verify(dialog.selectMultiple)
        compare(dialog.nameFilters, ["Data files (*.csv)", "All files (*)"])
        // It starts in the download folder, whose blank, percent and hash the URL encodes.
        compare(decodeURIComponent(String(dialog.folder)), "file://" + sampleFolder)
        dialog.close()
        // What the dialog hands over reaches the controller as paths.
        var encoded = "file://" + sampleFolder.split("/").map(encodeURIComponent).join("/")
        win.openCsvFiles([encoded + "/a%20b.csv", "file:///tmp/c.csv"])
        compare(appController.openedProfiles, [sampleFolder + "/a b.csv", "/tmp/c.csv"])
    }

    function test_filesThatCannotBeShown_data() {
        return [
            { tag: "only files of other programs", paths: [], kept: 1 },
            { tag: "with a file of ours", paths: [singleCsv], kept: 0 }
        ]
    }

    function test_filesThatCannotBeShown(data) {
        var chart = openProfileOf([smallCsv])
        var combo = item("profilePeriodCombo")
        showProfiles(data.paths, ["Not a data file of this application: notes.csv"])
        tryCompare(item("messagePopup"), "visible", true)
        compare(item("messageText").text, "Not a data file of this application: notes.csv")
        // Without any period the view keeps what it showed.
        compare(combo.count, 1)
        compare(chart.visible, data.kept === 1)
    }
}
