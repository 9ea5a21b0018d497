/*
 * Holds the rules for when each controller job may start and what follows when it ends. A rule is
 * a function that returns the reason a job must wait, and an empty text means it may start. The
 * data and settings jobs use reported to act on a job's end, with flags set at the start telling
 * which kind of job it was. The sensor match has no bar of its own: it marks the data job busy and
 * ends when that one is no longer busy.
 */
#include "controllerjobs.h"

void DataJob::setDestination(const QString& value)
{
    if (value == folder)
        return;
    folder = value;
    // Another folder: the last job's result (a folder's error, most often) was about the one before.
    if (!busy()) {
        clearReport();
        setSuggestion(QString());
    }
    emit destinationChanged();
    emit rulesChanged();
}

QString DataJob::eraseReason() const
{
    if (busy() || waiting())
        return JobReason::waitFirst();
    return hasPort ? QString() : JobReason::connectFirst();
}

QString DataJob::blocker() const
{
    // The erase rule plus a destination; erasing itself needs no folder.
    const QString erase = eraseReason();
    return erase.isEmpty() && folder.isEmpty() ? JobReason::destinationFirst() : erase;
}

bool DataJob::startDownload()
{
    if (!start())
        return false;
    // Tells reported that the coming end belongs to a download, since erasing reports through the
    // same function.
    downloading = true;
    return true;
}

bool DataJob::startErase()
{
    // Asks the erase rule instead of blocker, so memory can be erased with no destination chosen.
    if (!eraseReady())
        return false;
    setBusy(true);
    return true;
}

bool DataJob::startEraseCheck()
{
    if (!startErase())
        return false;
    checkingErase = true;
    // An earlier yes must not stand while the new question is open.
    safeToErase = false;
    checkText.clear();
    emit eraseCheckChanged();
    return true;
}

void DataJob::eraseChecked(const QVariant& safe, const QVariant& text)
{
    setBusy(false);
    checkingErase = false;
    // Only a plain yes is safe.
    safeToErase = safe.userType() == QMetaType::Bool && safe.toBool();
    checkText = text.isNull() ? QString() : text.toString();
    emit eraseCheckChanged();
}

void DataJob::showProfiles(const QVariant& list)
{
    const QVariantList next = list.toList();
    if (next.isEmpty())
        return;
    periods = next;
    emit profilesChanged();
}

void DataJob::showSuggestion(const QVariant& text)
{
    if (!busy())
        setSuggestion(text.isNull() ? QString() : text.toString());
}

void DataJob::setSuggestion(const QString& text)
{
    if (text == suggested)
        return;
    suggested = text;
    emit suggestionChanged();
}

void DataJob::reported()
{
    // The suggestion is about the last download's result; any new report replaces that.
    setSuggestion(QString());
    // A report that comes while the job is still busy leaves the flag set for the final one.
    if (!downloading || busy())
        return;
    // Cleared before the outcome is looked at, so that after a failed download the next job's
    // success is not taken for a download.
    downloading = false;
    if (outcome() != Outcome::Done)
        return;
    if (downloaded != folder) {
        downloaded = folder;
        emit downloadedIntoChanged();
    }
    emit downloadFinished(folder);
}

QString SettingsJob::blocker() const
{
    if (busy() || waiting())
        return JobReason::waitFirst();
    return chosenPort.isEmpty() ? JobReason::connectFirst() : QString();
}

QString SettingsJob::resetReason() const
{
    return blocker();
}

// Save sends only settings that Connect read from the port now chosen.
QString SettingsJob::saveReason() const
{
    // The common rule comes first, so a busy port is named before settings not yet read, and those
    // before a wrong date.
    QString blocked = blocker();
    if (!blocked.isEmpty())
        return blocked;
    if (!settingsWereRead())
        return JobReason::connectFirst();
    return problem.isEmpty() ? QString() : QStringLiteral("Correct the date first.");
}

QString SettingsJob::connectHint() const
{
    return ready()
               ? QString()
               : QStringLiteral("Please connect the camera with a Micro-USB cable and tap the record button twice.");
}

QString SettingsJob::firmwareReason() const
{
    QString blocked = blocker();
    if (!blocked.isEmpty())
        return blocked;
    return settingsWereRead() ? QString() : JobReason::connectFirst();
}

// The other jobs wait for Connect; Connect waits for a controller to be found.
QString SettingsJob::connectReason() const
{
    // Only an idle job without a port gets this text; while a job runs, the reason to wait goes
    // first.
    if (!busy() && !waiting() && chosenPort.isEmpty())
        return QStringLiteral("No controller found: plug it in, then press Refresh Devices.");
    return blocker();
}

void SettingsJob::begin(const QString& jobPort)
{
    setBusy(true);
    if (jobPort != runningPort) {
        runningPort = jobPort;
        emit jobPortChanged();
    }
}

void SettingsJob::beginReset(const QString& jobPort)
{
    readBackAfterReset = true;
    // Forgets which port was read, which blocks Save and the firmware update until settingsRead
    // sets it again.
    setReadPort(QString());
    begin(jobPort);
}

void SettingsJob::settingsRead()
{
    setBusy(false);
    // The port the job ran on, not the one chosen now: if the user has switched meanwhile, Save
    // stays blocked for the new port.
    setReadPort(runningPort);
}

void SettingsJob::reported()
{
    if (running())
        return;
    // A reset passes here twice. Its own end, if successful, makes the job busy again and asks for
    // the settings; the end of that reading then gets the reset's wording. If either step fails,
    // its own report stands.
    if (readBackAfterReset) {
        readBackAfterReset = false;
        if (outcome() == Outcome::Done) {
            readingBack = true;
            setBusy(true);
            emit readBackRequested(runningPort);
        }
        return;
    }
    if (readingBack) {
        readingBack = false;
        if (outcome() == Outcome::Done)
            rewordReport(QStringLiteral("Settings reset to the controller's defaults."), Outcome::Done);
    }
}

void SensorMatchJob::setDataJob(DataJob* job)
{
    if (job == data)
        return;
    // A data job that was replaced must no longer change the rules here or end a match.
    if (data)
        disconnect(data, nullptr, this, nullptr);
    data = job;
    if (data) {
        connect(data, &WindowJob::rulesChanged, this, &WindowJob::rulesChanged);
        connect(data, &DataJob::downloadedIntoChanged, this, &WindowJob::rulesChanged);
        connect(data, &WindowJob::busyChanged, this, &SensorMatchJob::dataBusyChanged);
    }
    emit rulesChanged();
}

QString SensorMatchJob::blocker() const
{
    if (busy() || waiting() || (data && data->busy()))
        return JobReason::waitFirst();
    const QString csvFolder = data ? data->destination() : QString();
    // Without a data job csvFolder is empty and the function returns here, so data is not null
    // below.
    if (csvFolder.isEmpty() || takes.isEmpty())
        return JobReason::destinationFirst();
    if (data->downloadedInto() != csvFolder && !holdsCsv)
        return QStringLiteral("Download the controller's data first.");
    return offsetProblem.isEmpty() ? QString() : QStringLiteral("Correct the camera clock offset first.");
}

bool SensorMatchJob::startMatch()
{
    if (!start())
        return false;
    // Makes the data job's own actions wait. The match lasts until this flag drops, which
    // dataBusyChanged notices.
    data->setBusy(true);
    return true;
}

// The match ends with the data bar's last report, which becomes its own.
void SensorMatchJob::dataBusyChanged()
{
    // Passes over the data job's own downloads and erasing, and the moment it becomes busy for the
    // match.
    if (!busy() || data->busy())
        return;
    // The report is taken over first, so it is in place when busy drops.
    showReportOf(*data);
    setBusy(false);
}
