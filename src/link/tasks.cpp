/*
 * Carries out the user's jobs on the controller, one function per job, and tells their steps
 * through the progress callback. A job opens the port with openLink(), which also clears leftover
 * input and beeps, and then sends its command; the simple jobs do so through runCommand(), which
 * tells success, failure and a stop apart. The download counts the datasets, reads them all into
 * memory and only then lets CsvSplitter cut them into one file per logging period. The caller
 * passes in the link, and no task calls close() on it.
 */
#include "tasks.h"

#include "newfile.h"
#include "pmvxcomms.h"
#include "projectname.h"
#include "record.h"

#include <QDebug>
#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The failure flag only picks the log level; the callback gets the same arguments either way. The
// log is written even when no callback is set.
void report(const ProgressCallback& progress, int to, int value, const QString& text, bool failure = false)
{
    if (failure)
        qWarning() << text;
    else
        qInfo() << text;
    if (progress)
        progress(0, to, value, text);
}

// Opens the port and wakes the controller; false when the port did not open.
bool openLink(PMVXComms& link, const QString& port, const ProgressCallback& progress, int beepFailureTo)
{
    if (!link.open(port)) {
#ifdef Q_OS_LINUX
        if (link.permissionDenied) {
            report(progress, 1, 1,
                   QStringLiteral("Error: Could not open port %1: permission denied (add your user to the dialout "
                                  "group).")
                       .arg(port),
                   true);
            return false;
        }
#endif
        report(progress, 1, 1, QStringLiteral("Error: Could not open port %1.").arg(port), true);
        return false;
    }
    // Has to come before the beep: bytes left over from a dump stopped half-way could otherwise be
    // read as the beep's reply.
    link.dropStaleInput(
        [&] { report(progress, 2, 1, QStringLiteral("Waiting for the controller to end an earlier transfer ...")); });
    // A failed beep is reported but does not end the task. With beepFailureTo 1 the report stands
    // at 1 of 1, with 2 (the download) at 1 of 2.
    if (!link.beep())
        report(progress, beepFailureTo, 1, QStringLiteral("Error: Could not send init command."), true);
    return true;
}

struct CommandTexts {
    QString busy; // empty: no busy report
    QString success;
    QString failure; // %1 = the link's last error
    QString stopped; // the stop came before the command, or ended it between two exchanges
};

// A stop before the next command: what is not done is told, and the task ends.
bool stoppedBefore(PMVXComms& link, const ProgressCallback& progress, const QString& text)
{
    if (!link.stopRequested())
        return false;
    report(progress, 2, 2, text, true);
    return true;
}

// A stop is looked for twice: before the command, so that nothing is sent, and after it through
// endedByStop(), so that a command cut short is not told as an error. True only when the command
// itself succeeded.
bool runCommand(PMVXComms& link, const ProgressCallback& progress, const CommandTexts& texts,
                const std::function<bool()>& command)
{
    if (stoppedBefore(link, progress, texts.stopped))
        return false;
    if (!texts.busy.isEmpty())
        report(progress, 2, 1, texts.busy);
    const bool ok = command();
    if (ok)
        report(progress, 2, 2, texts.success);
    else if (link.endedByStop())
        report(progress, 2, 2, texts.stopped, true);
    else
        report(progress, 2, 2, texts.failure.arg(link.lastError), true);
    return ok;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the folder with its parents, as the copy job does; empty, or the system's reason.
QString createFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    // Parents come first, as mkdir() makes one level only: for /a/b/c the calls go up to the first
    // folder that exists and create downwards from there. The root is its own parent, which ends
    // the recursion.
    if (info.absolutePath() != info.absoluteFilePath()) {
        QString reason = createFolder(info.absolutePath());
        if (!reason.isEmpty())
            return reason;
    }
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0777) != 0) {
        const int error = errno;
        // EEXIST is no failure if another program made the folder since the check above, but a
        // plain file of that name gives it too; hence the second isDir().
        if (error != EEXIST)
            return systemReason(error);
        if (!QFileInfo(info.absoluteFilePath()).isDir())
            return systemReason(ENOTDIR);
    }
    return QString();
}

// One CSV file per logging period. Each is put together whole and only then given its name (numbered when
// taken, never replacing a file), on the device before the next: no name ever shows a part of a period, even
// when the disk fills or the program is killed half-way. The first failure ends the writing: what follows it is
// not written anywhere.
class CsvSplitter {
public:
    CsvSplitter(const QString& targetDir, const QString& projectName) : dir(targetDir), projectName(projectName) {}

    void add(const QString& line)
    {
        if (!result.error.isEmpty())
            return;
        Record record;
        if (!record.fromNmea(line)) {
            qWarning() << "Data: not a dataset, skipped:" << line;
            return;
        }
        if (record.type == 's') {
            // A start record sets the base for the numbers and times that follow and gets no row
            // of its own. Publishing the period before it may fail, and then no new one is opened.
            startNumber = record.number;
            startTime = record.timestamp;
            closeFile();
            if (result.error.isEmpty())
                openFile(record.datetime);
            return;
        }
        // Only the low 16 bits of the dataset's own time are used; the rest comes from the last
        // start record. Datasets before the first start record pass with start 0 and are then
        // dropped, as no period is open.
        if (!record.correctTimestamp(startTime)) {
            qWarning() << "Data: time beyond the controller's clock, skipped:" << line;
            return;
        }
        // Numbers count from the start record: with a start of 120, dataset 123 becomes 3, while
        // the Id column keeps 123.
        record.number -= startNumber;
        if (open)
            content += record.toCSV().toUtf8();
    }

    // Does nothing when no period is open, so it can be called at each start record and once more
    // at the end. A period without datasets is published too, with the heading alone.
    void closeFile()
    {
        if (!open)
            return;
        open = false;
        publish();
        content.clear();
    }

    CsvWriteResult result;

private:
    void openFile(const QDateTime& start)
    {
        // The folder is made only when the first period opens, so a download without a start
        // record creates none.
        if (!folderReady) {
            const QString reason = createFolder(dir.path());
            if (!reason.isEmpty()) {
                result.error = QStringLiteral("%1: %2").arg(dir.path(), reason);
                return;
            }
            folderReady = true;
        }
        open = true;
        periodStart = start;
        content = Record::headingCSV().toUtf8();
    }

    // A taken name (earlier download, or a period started in the same minute) gets the next number.
    void publish()
    {
        // Tries the plain name, then -1, -2 and so on. Only a taken name goes round again; any
        // other failure would meet the next name too, so it ends the loop with an error.
        for (int index = 0;; ++index) {
            const QString path = dir.filePath(csvFileName(projectName, periodStart, index));
            QString reason;
            switch (writeNewFile(path, content, &reason)) {
            case NewFileResult::Written:
                ++result.files;
                result.paths << path;
                return;
            case NewFileResult::AlreadyExists:
                continue;
            case NewFileResult::Failed:
                // No permission, a read-only volume, a full disk, a name the file system refuses.
                result.error = QStringLiteral("%1: %2").arg(path, reason);
                return;
            }
        }
    }

    QDir dir;
    QString projectName;
    bool folderReady = false;
    bool open = false;
    QDateTime periodStart;
    QByteArray content;
    qint32 startNumber = 0;
    qint32 startTime = 0;
};

} // namespace

QString voltsToPercent(double volts)
{
    static const struct {
        double below;
        const char* label;
    } rows[] = {{0.5, "-"},     {3.5, "Empty"}, {3.57, "10 %"}, {3.64, "20 %"}, {3.71, "30 %"}, {3.78, "40 %"},
                {3.85, "50 %"}, {3.92, "60 %"}, {3.99, "70 %"}, {4.06, "80 %"}, {4.13, "90 %"}};
    for (const auto& row : rows) {
        if (volts < row.below)
            return QString::fromLatin1(row.label);
    }
    return QStringLiteral("100 %");
}

CameraSettings cameraSettingsFromConfig(const PMVXConfig& config)
{
    CameraSettings settings;
    settings.firmware = config.firmware;
    settings.battery = voltsToPercent(config.batteryVoltage);
    settings.date =
        QDateTime::fromSecsSinceEpoch(config.controllerTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    settings.recLedOn = int(config.recLedOn);
    // Milliseconds become seconds: 1500 ms give 1.5 here, but 1 for the time-lapse interval below,
    // where integer division drops the fraction.
    settings.videoLoggingInterval = config.videoLoggingInterval / 1000.0;
    settings.timelapseInterval = int(config.timeLapseInterval / 1000);
    settings.timelapseTimeout = int(config.timeLapseTimeout);
    settings.e1FirmwareVersion = config.e1FirmwareVersion == 0 ? 29 : int(config.e1FirmwareVersion);
    return settings;
}

// Reads the format that cameraSettingsFromConfig() writes, as local time; a text that does not
// parse, an empty one included, gives now. The result is the low 32 bits of the seconds since
// 1970.
quint32 controllerClockFromText(const QString& date, const QDateTime& now)
{
    QDateTime when = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!when.isValid())
        when = now;
    return quint32(quint64(when.toSecsSinceEpoch()) & 0xFFFFFFFFu);
}

void readSettingsTask(PMVXComms& link, const QString& port, const ProgressCallback& progress,
                      const SettingsCallback& settingsRead)
{
    if (!openLink(link, port, progress, 1))
        return;
    const CommandTexts texts{QStringLiteral("Reading settings ..."), QStringLiteral("Success. Settings read."),
                             QStringLiteral("Error getting settings: %1"),
                             QStringLiteral("Stopped: settings not read.")};
    // The order of the condition matters: link.config is passed on only after readConfig() has
    // succeeded, and the callback may be unset.
    if (runCommand(link, progress, texts, [&] { return link.readConfig(); }) && settingsRead)
        settingsRead(cameraSettingsFromConfig(link.config));
}

void saveSettingsTask(PMVXComms& link, const QString& port, const QString& date, const PMVXConfig& cfg,
                      const ProgressCallback& progress)
{
    if (!openLink(link, port, progress, 1))
        return;
    const quint32 clock = controllerClockFromText(date);
    const CommandTexts texts{QString(), QStringLiteral("Success. Settings saved."),
                             QStringLiteral("Error saving settings: %1"),
                             QStringLiteral("Stopped: settings not saved.")};
    runCommand(link, progress, texts, [&] {
        return link.setConfig(clock, cfg.recLedOn, cfg.videoLoggingInterval, cfg.timeLapseInterval,
                              cfg.timeLapseTimeout, cfg.e1FirmwareVersion);
    });
}

void resetSettingsTask(PMVXComms& link, const QString& port, const ProgressCallback& progress)
{
    if (!openLink(link, port, progress, 1))
        return;
    const CommandTexts texts{QStringLiteral("Resetting controller ..."), QStringLiteral("Success. Controller reset."),
                             QStringLiteral("Error resetting controller: %1"),
                             QStringLiteral("Stopped: controller not reset.")};
    runCommand(link, progress, texts, [&] { return link.reset(); });
}

void eraseMemoryTask(PMVXComms& link, const QString& port, const ProgressCallback& progress)
{
    if (!openLink(link, port, progress, 1))
        return;
    const CommandTexts texts{QStringLiteral("Erasing memory ..."), QStringLiteral("Success. Memory erased."),
                             QStringLiteral("Error erasing memory: %1"), QStringLiteral("Stopped: memory not erased.")};
    runCommand(link, progress, texts, [&] { return link.eraseData(); });
}

// Returns whether the port opened, not whether the controller went off: a failed or stopped
// command is told through progress alone and still gives true.
bool turnOffTask(PMVXComms& link, const QString& port, const ProgressCallback& progress)
{
    if (!openLink(link, port, progress, 1))
        return false;
    const CommandTexts texts{QStringLiteral("Turning off ..."), QStringLiteral("Success. Controller is off"),
                             QStringLiteral("Error turning off: %1"),
                             QStringLiteral("Stopped: controller not turned off.")};
    runCommand(link, progress, texts, [&] { return link.off(); });
    return true;
}

// The 00 in the format stands for itself, so the seconds are dropped: a start at 14:05:37 gives
// 140500. Periods started in the same minute thus share the name for index 0, and index 2 makes it
// 140500-2.
QString csvFileName(const QString& projectName, const QDateTime& start, int index)
{
    QString stem = start.toString(QStringLiteral("yyyyMMdd-hhmm00"));
    if (index > 0)
        stem += QStringLiteral("-%1").arg(index);
    if (projectName.isEmpty())
        return QStringLiteral("marovex360_%1.csv").arg(stem);
    return QStringLiteral("marovex360_%1_%2.csv").arg(projectName, stem);
}

CsvWriteResult writeCsvFiles(const QStringList& lines, const QString& targetDir, const QString& projectName)
{
    CsvSplitter splitter(targetDir, projectName);
    try {
        for (const QString& line : lines)
            splitter.add(line);
    } catch (const QException& e) {
        qInfo() << e.what();
    }
    // add() publishes a period only when the next start record comes, so the last one needs this
    // call. After an error no period is open, and the call does nothing.
    splitter.closeFile();
    return splitter.result;
}

void downloadDataTask(PMVXComms& link, const QString& port, const QString& targetDir, const QString& projectName,
                      const ProgressCallback& progress, const CsvFilesCallback& filesWritten)
{
    // Destination and project name are checked before the port is opened, so a wrong entry costs
    // no exchange with the controller.
    if (targetDir.isEmpty()) {
        qWarning() << "Data: Please choose destination";
        report(progress, 1, 1, QStringLiteral("Error: Please choose destination"), true);
        return;
    }
    if (!isSafeProjectName(projectName)) {
        qWarning() << "Data: Invalid project name" << projectName;
        report(progress, 1, 1, QStringLiteral("Error: Invalid project name"), true);
        return;
    }
    if (!openLink(link, port, progress, 2))
        return;

    const QString notRead = QStringLiteral("Stopped: no datasets read; they stay in the controller.");
    if (stoppedBefore(link, progress, notRead))
        return;
    report(progress, 2, 1, QStringLiteral("Counting datasets ..."));
    quint32 count = 0;
    if (link.countData())
        count = link.config.datasetCount;
    else if (link.endedByStop())
        return report(progress, 2, 2, notRead, true);
    else
        report(progress, 2, 1, QStringLiteral("Error: Could not read available data."), true);

    QStringList lines;
    if (count == 0) {
        report(progress, 2, 2, QStringLiteral("No records available."));
        return;
    }
    // A dump that breaks off, is never answered after a good count, or is stopped, is no empty
    // memory: nothing is written and the datasets stay in the controller for another try.
    if (!link.readData(lines)) {
        // lines may hold what came before the break, but it serves only for the figure in the stop
        // text; a part of a dump never reaches writeCsvFiles().
        if (link.endedByStop())
            report(progress, 2, 2,
                   QStringLiteral("Stopped after %1 of %2 datasets: nothing written; the datasets stay in the "
                                  "controller.")
                       .arg(lines.size())
                       .arg(count),
                   true);
        else
            report(progress, 2, 2, QStringLiteral("Error reading data: %1").arg(link.lastError), true);
        return;
    }
    if (lines.isEmpty()) {
        report(progress, 2, 2, QStringLiteral("No records available."));
        return;
    }
    report(progress, 2, 1, QStringLiteral("Reading %1 datasets ...").arg(count));

    const CsvWriteResult written = writeCsvFiles(lines, targetDir, projectName);
    // Periods published before the failure keep their files, but filesWritten is not called for
    // them.
    if (!written.error.isEmpty()) {
        report(progress, 2, 2, QStringLiteral("Error writing data: %1").arg(written.error), true);
        return;
    }
    if (written.files == 0) {
        // Without a start record no dataset has a file: nothing of this download was kept.
        report(progress, 2, 2,
               QStringLiteral("Error writing data: none of the %1 datasets starts a logging period.").arg(lines.size()),
               true);
        return;
    }
    // Called before the last report, so the paths are handed over by the time success is told.
    if (filesWritten)
        filesWritten(written.paths);
    report(progress, 2, 2,
           QStringLiteral("Wrote %1 records to %2 files in %3").arg(lines.size()).arg(written.files).arg(targetDir));
}
