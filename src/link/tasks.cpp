#include "tasks.h"

#include "newfile.h"
#include "pmvxcomms.h"
#include "projectname.h"
#include "record.h"
#include "regularfile.h"
#include "xxh64.h"

#include <QDebug>
#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A report whose outcome falls short is a warning in the log.
void report(const ProgressCallback& progress, int to, int value, const QString& text,
            Outcome outcome = Outcome::Running)
{
    if (isShortfall(outcome))
        qWarning() << text;
    else
        qInfo() << text;
    if (progress)
        progress(0, to, value, text, outcome);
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
                   Outcome::Refused);
            return false;
        }
#endif
        report(progress, 1, 1, QStringLiteral("Error: Could not open port %1.").arg(port), Outcome::Refused);
        return false;
    }
    link.dropStaleInput(
        [&] { report(progress, 2, 1, QStringLiteral("Waiting for the controller to end an earlier transfer ...")); });
    if (!link.beep())
        report(progress, beepFailureTo, 1, QStringLiteral("Error: Could not send init command."), Outcome::Failed);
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
    report(progress, 2, 2, text, Outcome::Partial);
    return true;
}

bool runCommand(PMVXComms& link, const ProgressCallback& progress, const CommandTexts& texts,
                const std::function<bool()>& command)
{
    if (stoppedBefore(link, progress, texts.stopped))
        return false;
    if (!texts.busy.isEmpty())
        report(progress, 2, 1, texts.busy);
    const bool ok = command();
    if (ok)
        report(progress, 2, 2, texts.success, Outcome::Done);
    else if (link.endedByStop())
        report(progress, 2, 2, texts.stopped, Outcome::Partial);
    else
        report(progress, 2, 2, texts.failure.arg(link.lastError), Outcome::Failed);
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

// The last year the controller's clock reaches whole: its 32 bits of seconds end in February 2106.
const int lastControllerYear = 2105;

QString controllerTimeText(qint64 seconds)
{
    return QStringLiteral("%1 (%2 UTC)")
        .arg(seconds)
        .arg(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

bool controllerCanHave(qint64 seconds)
{
    return seconds >= 0 && seconds <= controllerClockEnd &&
           QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date().year() <= lastControllerYear;
}

// One logging period as it arrived: its start record and the datasets after it.
struct ArrivedPeriod {
    Record start;
    QVector<Record> datasets;
    bool complete = false;
};

// One CSV file per complete logging period. Each is put together whole and only then given its name (numbered
// when taken, never replacing a file), on the device before the next: no name ever shows a part of a period, even
// when the disk fills or the program is killed half-way. The first failure ends the writing: what follows it is
// not written anywhere.
class CsvSplitter {
public:
    CsvSplitter(const QString& targetDir, const QString& projectName) : dir(targetDir), projectName(projectName) {}

    // Groups the datasets into their periods and marks the complete ones.
    void split(const QStringList& lines, qint64 announced, bool ended)
    {
        int datasets = 0;
        for (const QString& line : lines) {
            Record record;
            if (!record.decode(line)) {
                qWarning() << "Data: not a dataset, skipped:" << line;
                continue;
            }
            ++datasets;
            if (record.type == 's') {
                record.datetime = QDateTime::fromSecsSinceEpoch(record.timestamp); // for its file's name
                periods.append({record, {}, false});
            } else if (!periods.isEmpty()) {
                periods.last().datasets.append(record);
            } else {
                qWarning().noquote() << QStringLiteral("Data: dataset %1 comes before any logging period's start, not "
                                                       "written.")
                                            .arg(record.number);
            }
        }
        result.periodsBegun = periods.size();
        result.arrivedDatasets = datasets;
        // Each period must show all its numbers, up to the next period's start or, for the last, the announced
        // count; in a dump that ended with as many datasets as announced, numbers that do not start at 1 are no
        // loss. Without an announced count the lines are the whole dump.
        const bool whole = ended && (announced < 0 || datasets == announced);
        for (int i = 0; i < periods.size(); ++i) {
            ArrivedPeriod& period = periods[i];
            qint64 expected = period.start.number;
            bool gapless = true;
            for (const Record& record : qAsConst(period.datasets))
                gapless = gapless && record.number == ++expected;
            const bool last = i + 1 == periods.size();
            // A controller that logged on during the dump sends more than it announced: those arrived too.
            const bool closed =
                last ? whole || (ended && expected >= announced) : periods.at(i + 1).start.number == expected + 1;
            period.complete = announced < 0 || (gapless && closed);
            if (!period.complete)
                result.incompletePeriods << period.start.number;
        }
    }

    void writeComplete()
    {
        for (ArrivedPeriod& period : periods) {
            if (!period.complete)
                continue;
            if (!result.error.isEmpty())
                return;
            if (!controllerCanHave(period.start.timestamp)) {
                timeError(period.start.number, period.start.timestamp);
                continue;
            }
            writePeriod(period);
        }
    }

    CsvWriteResult result;

private:
    void timeError(qint32 number, qint64 seconds)
    {
        const QString text = QStringLiteral("Dataset %1 has a time the controller cannot have: %2")
                                 .arg(number)
                                 .arg(controllerTimeText(seconds));
        qWarning().noquote() << text;
        result.timeErrors << text;
    }

    void writePeriod(ArrivedPeriod& period)
    {
        if (!folderReady) {
            const QString reason = createFolder(dir.path());
            if (!reason.isEmpty()) {
                result.error = QStringLiteral("%1: %2").arg(dir.path(), reason);
                return;
            }
            folderReady = true;
        }
        CsvPeriodFile file;
        file.firstNumber = file.lastNumber = period.start.number;
        file.firstTime = file.lastTime = period.start.timestamp;
        QByteArray content = Record::headingCSV().toUtf8();
        int rows = 0;
        for (Record record : qAsConst(period.datasets)) {
            const qint32 number = record.number;
            const qint64 recorded = record.timestamp;
            if (!record.carryFrom(period.start.timestamp) || !controllerCanHave(record.timestamp)) {
                // The time that the carry from the period's start would give.
                const qint64 carried = (period.start.timestamp & ~qint64(0xFFFF)) + (recorded & 0xFFFF) +
                                       ((recorded & 0xFFFF) < (period.start.timestamp & 0xFFFF) ? 0x10000 : 0);
                timeError(number, qMax(carried, record.timestamp));
                continue;
            }
            file.lastNumber = number;
            file.lastTime = record.timestamp;
            record.number -= period.start.number;
            content += record.toCSV(clock.text(record.timestamp)).toUtf8();
            ++rows;
        }
        Xxh64 hash;
        hash.update(content.constData(), std::size_t(content.size()));
        file.xxh64 = hash.digest();
        if (!publish(period.start.datetime, content, file))
            return;
        if (!file.alreadyThere)
            result.rows += rows;
        result.keptDatasets += 1 + rows;
        result.periods.append(file);
    }

    // A taken name (earlier download, or a period started in the same minute) gets the next number, unless it holds
    // this very content: then the period is there already.
    bool publish(const QDateTime& start, const QByteArray& content, CsvPeriodFile& file)
    {
        for (int index = 0;; ++index) {
            const QString path = dir.filePath(csvFileName(projectName, start, index));
            QString reason;
            switch (writeNewFile(path, content, &reason)) {
            case NewFileResult::Written:
                claimed.insert(path);
                ++result.files;
                result.paths << path;
                file.path = path;
                return true;
            case NewFileResult::AlreadyExists: {
                // A file this download has given a period already is never another period's (two periods of one
                // minute with no datasets are alike).
                QByteArray existing;
                if (!claimed.contains(path) && readRegularFile(path, content.size(), existing) && existing == content) {
                    claimed.insert(path);
                    file.path = path;
                    file.alreadyThere = true;
                    return true;
                }
                continue;
            }
            case NewFileResult::Failed:
                // No permission, a read-only volume, a full disk, a name the file system refuses.
                result.error = QStringLiteral("%1: %2").arg(path, reason);
                return false;
            }
        }
    }

    QDir dir;
    QString projectName;
    bool folderReady = false;
    QVector<ArrivedPeriod> periods;
    QSet<QString> claimed; // the files of this download's periods
    const LocalClock clock;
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

namespace {

// The controller's dataset count, -1 when it does not tell it.
qint64 countedDatasets(PMVXComms& link)
{
    return link.countData() ? qint64(link.config.datasetCount) : -1;
}

} // namespace

void eraseMemoryTask(PMVXComms& link, const QString& port, const ProgressCallback& progress,
                     const EraseSafetyCheck& check, bool force)
{
    if (!openLink(link, port, progress, 1))
        return;
    const CommandTexts texts{QStringLiteral("Erasing memory ..."), QStringLiteral("Success. Memory erased."),
                             QStringLiteral("Error erasing memory: %1"), QStringLiteral("Stopped: memory not erased.")};
    if (check) {
        if (stoppedBefore(link, progress, texts.stopped))
            return;
        report(progress, 2, 1, QStringLiteral("Counting datasets ..."));
        const qint64 count = countedDatasets(link);
        if (count < 0 && link.endedByStop())
            return report(progress, 2, 2, texts.stopped, Outcome::Partial);
        const EraseSafety safety = check(count);
        if (!safety.safe && !force)
            return report(progress, 2, 2, QStringLiteral("Error: %1").arg(safety.text), Outcome::Failed);
        // Forced: what the erase loses is a warning in the log, and the erase goes on.
        if (!safety.safe)
            qWarning() << safety.text;
        report(progress, 2, 1, safety.text);
    }
    runCommand(link, progress, texts, [&] { return link.eraseData(); });
}

EraseSafety eraseSafetyTask(PMVXComms& link, const QString& port, const EraseSafetyCheck& check)
{
    QString failure;
    const ProgressCallback opening = [&failure](int, int, int, const QString& text, Outcome) { failure = text; };
    if (!openLink(link, port, opening, 1))
        return {false, failure};
    return check(countedDatasets(link));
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

CsvWriteResult writeCsvFiles(const QStringList& lines, const QString& targetDir, const QString& projectName,
                             qint64 announced, bool ended)
{
    CsvSplitter splitter(targetDir, projectName);
    try {
        splitter.split(lines, announced, ended);
        splitter.writeComplete();
    } catch (const QException& e) {
        qInfo() << e.what();
    }
    return splitter.result;
}

namespace {

// A reason as the middle of a sentence: without its full stop.
QString withoutFullStop(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

void downloadDataTask(PMVXComms& link, const QString& port, const QString& targetDir, const QString& projectName,
                      const ProgressCallback& progress, const CsvFilesCallback& filesWritten,
                      const CompleteDownloadCallback& completed)
{
    if (targetDir.isEmpty()) {
        qWarning() << "Data: Please choose destination";
        report(progress, 1, 1, QStringLiteral("Error: Please choose destination"), Outcome::Refused);
        return;
    }
    if (!isSafeProjectName(projectName)) {
        qWarning() << "Data: Invalid project name" << projectName;
        report(progress, 1, 1, QStringLiteral("Error: Invalid project name"), Outcome::Refused);
        return;
    }
    if (!openLink(link, port, progress, 2))
        return;

    const QString notRead = QStringLiteral("Stopped: no datasets read; they stay in the controller.");
    if (stoppedBefore(link, progress, notRead))
        return;
    report(progress, 2, 1, QStringLiteral("Counting datasets ..."));
    quint32 count = 0;
    const bool counted = link.countData();
    if (counted)
        count = link.config.datasetCount;
    else if (link.endedByStop())
        return report(progress, 2, 2, notRead, Outcome::Partial);
    else
        report(progress, 2, 1, QStringLiteral("Error: Could not read available data."), Outcome::Failed);

    QStringList lines;
    if (count == 0) {
        // A count that failed is no proof of an empty controller.
        report(progress, 2, 2, QStringLiteral("No records available."), counted ? Outcome::Done : Outcome::Failed);
        return;
    }
    // A stopped dump writes nothing: the datasets stay in the controller for another try.
    const bool ended = link.readData(lines);
    if (!ended && link.endedByStop()) {
        report(progress, 2, 2,
               QStringLiteral("Stopped after %1 of %2 datasets: nothing written; the datasets stay in the controller.")
                   .arg(lines.size())
                   .arg(count),
               Outcome::Partial);
        return;
    }
    if (ended)
        report(progress, 2, 1, QStringLiteral("Reading %1 datasets ...").arg(count));

    // What arrived whole is kept, even of a dump that broke off or lost datasets on the way.
    const CsvWriteResult written = writeCsvFiles(lines, targetDir, projectName, count, ended);
    for (const CsvPeriodFile& file : written.periods) {
        if (file.alreadyThere)
            report(progress, 2, 1, QStringLiteral("Already downloaded: %1").arg(file.path));
    }
    for (const qint32 number : written.incompletePeriods)
        report(progress, 2, 1,
               QStringLiteral("Logging period from dataset %1 not written: it did not arrive whole.").arg(number));
    for (const QString& text : written.timeErrors)
        report(progress, 2, 1, text);
    if (link.unusableDataLines > 0)
        report(progress, 2, 1, QStringLiteral("Skipped %1 lines that were no dataset.").arg(link.unusableDataLines));
    if (!written.error.isEmpty()) {
        report(progress, 2, 2, QStringLiteral("Error writing data: %1").arg(written.error), Outcome::Failed);
        return;
    }
    if (filesWritten && !written.paths.isEmpty())
        filesWritten(written.paths);

    if (!ended) {
        const QString reason = withoutFullStop(link.lastError);
        if (written.periods.isEmpty())
            report(progress, 2, 2,
                   QStringLiteral("Error reading data: %1; nothing was erased from the controller.").arg(reason),
                   Outcome::Failed);
        else
            report(progress, 2, 2,
                   QStringLiteral("Error reading data: %1. Kept %2 complete logging periods of %3; the datasets stay "
                                  "in the controller.")
                       .arg(reason)
                       .arg(written.periods.size())
                       .arg(written.periodsBegun),
                   Outcome::Failed);
        return;
    }
    if (written.periodsBegun == 0) {
        // Without a start record no dataset has a file: nothing of this download was kept.
        report(progress, 2, 2,
               QStringLiteral("Error writing data: none of the %1 datasets starts a logging period.").arg(lines.size()),
               Outcome::Failed);
        return;
    }
    // In no CSV file: what arrived and was not kept, and what never arrived.
    const qint64 lost = qint64(written.arrivedDatasets - written.keptDatasets) +
                        qMax<qint64>(0, qint64(count) - written.arrivedDatasets);
    if (lost > 0) {
        report(progress, 2, 2,
               QStringLiteral("Error reading data: %1 of %2 datasets could not be read; the datasets stay in the "
                              "controller.")
                   .arg(lost)
                   .arg(count),
               Outcome::Failed);
        return;
    }
    if (completed) {
        const QString notRecorded = completed({port, targetDir, qint64(count), written.periods});
        if (!notRecorded.isEmpty())
            report(progress, 2, 1, QStringLiteral("Not recorded as downloaded: %1").arg(notRecorded));
    }
    report(progress, 2, 2,
           QStringLiteral("Wrote %1 records to %2 files in %3").arg(written.rows).arg(written.files).arg(targetDir),
           Outcome::Done);
}
