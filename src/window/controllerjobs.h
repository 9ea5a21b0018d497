#pragma once

#include "windowjob.h"

// The controller's downloads and the erasing of its memory (the Copy Data tab's bar). One job at a time uses the
// controller's port: `waiting` holds while a settings job runs.
class DataJob : public WindowJob {
    Q_OBJECT
    // A port is chosen on the Copy Data tab.
    Q_PROPERTY(bool portChosen READ portChosen WRITE setPortChosen NOTIFY rulesChanged)
    // The data folder the download writes into.
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(bool eraseReady READ eraseReady NOTIFY rulesChanged)
    Q_PROPERTY(QString eraseReason READ eraseReason NOTIFY rulesChanged)
    // The folder the last complete download of this run wrote into: the sensor match reads its CSV files.
    Q_PROPERTY(QString downloadedInto READ downloadedInto NOTIFY downloadedIntoChanged)
    // What to do next after a download, on the line below the bar.
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY suggestionChanged)
    // Erase Memory first asks the controller whether a download holds all its datasets: the question's state.
    Q_PROPERTY(bool eraseChecking READ eraseChecking NOTIFY eraseCheckChanged)
    Q_PROPERTY(bool eraseSafe READ eraseSafe NOTIFY eraseCheckChanged)
    Q_PROPERTY(QString eraseCheckText READ eraseCheckText NOTIFY eraseCheckChanged)
    // The logging periods the profile view shows: of the last download or of CSV files opened.
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY profilesChanged)
public:
    using WindowJob::WindowJob;

    bool portChosen() const { return hasPort; }
    void setPortChosen(bool value) { setInput(hasPort, value); }
    QString destination() const { return folder; }
    void setDestination(const QString& value);
    bool eraseReady() const { return eraseReason().isEmpty(); }
    QString eraseReason() const;
    QString downloadedInto() const { return downloaded; }
    QString suggestion() const { return suggested; }
    bool eraseChecking() const { return checkingErase; }
    bool eraseSafe() const { return safeToErase; }
    QString eraseCheckText() const { return checkText; }
    QVariantList profiles() const { return periods; }

    // A download: once it has ended complete, downloadFinished tells where it wrote.
    Q_INVOKABLE bool startDownload();
    // Erase Memory's check and the erasing itself.
    Q_INVOKABLE bool startErase();
    // Erase Memory's check: busy until the controller's answer (eraseChecked).
    Q_INVOKABLE bool startEraseCheck();
    Q_INVOKABLE void eraseChecked(const QVariant& safe, const QVariant& text);
    // The periods of a download or of opened files; an answer without any keeps what the view showed.
    Q_INVOKABLE void showProfiles(const QVariant& list);
    // Shown below the bar unless another job has started since.
    Q_INVOKABLE void showSuggestion(const QVariant& text);

signals:
    void destinationChanged();
    void downloadedIntoChanged();
    void suggestionChanged();
    void eraseCheckChanged();
    void profilesChanged();
    void downloadFinished(const QString& folder);

protected:
    QString blocker() const override;
    void reported() override;

private:
    void setSuggestion(const QString& text);

    bool hasPort = false;
    QString folder;
    bool downloading = false;
    QString downloaded;
    QString suggested;
    bool checkingErase = false;
    bool safeToErase = false;
    QString checkText;
    QVariantList periods;
};

// Connect, Save, Reset and Update Firmware on the Settings tab (its bar). `waiting` holds while a job of the Copy
// Data tab uses the controller's port.
class SettingsJob : public WindowJob {
    Q_OBJECT
    // The port chosen on the Settings tab ("" when none).
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY rulesChanged)
    // Why the Date/Time field cannot be sent ("" when it can).
    Q_PROPERTY(QString dateProblem READ dateProblem WRITE setDateProblem NOTIFY rulesChanged)
    // The port whose settings the fields show, read by Connect in this run: until then, and once another port is
    // chosen, Save would only send placeholders.
    Q_PROPERTY(QString readPort READ readPort WRITE setReadPort NOTIFY rulesChanged)
    // The port of the running or last job.
    Q_PROPERTY(QString jobPort READ jobPort NOTIFY jobPortChanged)
    Q_PROPERTY(bool saveReady READ saveReady NOTIFY rulesChanged)
    Q_PROPERTY(QString saveReason READ saveReason NOTIFY rulesChanged)
    Q_PROPERTY(bool resetReady READ resetReady NOTIFY rulesChanged)
    Q_PROPERTY(QString resetReason READ resetReason NOTIFY rulesChanged)
    // Only a controller that answered Connect gets new firmware.
    Q_PROPERTY(bool firmwareReady READ firmwareReady NOTIFY rulesChanged)
    Q_PROPERTY(QString firmwareReason READ firmwareReason NOTIFY rulesChanged)
    // Why Connect cannot start (the job's own rule, in Connect's words).
    Q_PROPERTY(QString connectReason READ connectReason NOTIFY rulesChanged)
    // What the tabs of the controller's port say while Connect cannot run: how to make the controller answer.
    Q_PROPERTY(QString connectHint READ connectHint NOTIFY rulesChanged)
public:
    using WindowJob::WindowJob;

    QString port() const { return chosenPort; }
    void setPort(const QString& value) { setInput(chosenPort, value); }
    QString dateProblem() const { return problem; }
    void setDateProblem(const QString& value) { setInput(problem, value); }
    QString readPort() const { return portRead; }
    void setReadPort(const QString& value) { setInput(portRead, value); }
    QString jobPort() const { return runningPort; }
    bool saveReady() const { return saveReason().isEmpty(); }
    QString saveReason() const;
    bool resetReady() const { return resetReason().isEmpty(); }
    QString resetReason() const;
    bool firmwareReady() const { return firmwareReason().isEmpty(); }
    QString firmwareReason() const;
    QString connectReason() const;
    QString connectHint() const;

    // A job on the port (recorded as the controller's port): busy until its last report.
    Q_INVOKABLE void begin(const QString& jobPort);
    // A reset, whose end reads the settings back (readBackRequested) so that the fields show what the controller
    // now holds.
    Q_INVOKABLE void beginReset(const QString& jobPort);
    // The controller answered Connect: the fields show its settings.
    Q_INVOKABLE void settingsRead();

signals:
    void jobPortChanged();
    void readBackRequested(const QString& port);

protected:
    QString blocker() const override;
    void reported() override;

private:
    bool settingsWereRead() const { return !portRead.isEmpty() && portRead == chosenPort; }

    QString chosenPort;
    QString problem;
    QString portRead;
    QString runningPort;
    bool readBackAfterReset = false;
    bool readingBack = false;
};

// Match Sensor Data: the takes of the Copy Files destination tagged from the CSV files of the data folder. It
// reports on the data bar, through the data job, which is busy while it runs.
class SensorMatchJob : public WindowJob {
    Q_OBJECT
    Q_PROPERTY(DataJob* dataJob READ dataJob WRITE setDataJob NOTIFY rulesChanged)
    // The Copy Files destination, which holds the takes.
    Q_PROPERTY(QString takesFolder READ takesFolder WRITE setTakesFolder NOTIFY rulesChanged)
    // CSV files of an earlier download are in the data folder: they serve the match as well, even once the
    // controller's memory was erased.
    Q_PROPERTY(bool folderHoldsCsv READ folderHoldsCsv WRITE setFolderHoldsCsv NOTIFY rulesChanged)
    Q_PROPERTY(QString clockOffsetProblem READ clockOffsetProblem WRITE setClockOffsetProblem NOTIFY rulesChanged)
public:
    using WindowJob::WindowJob;

    DataJob* dataJob() const { return data; }
    void setDataJob(DataJob* job);
    QString takesFolder() const { return takes; }
    void setTakesFolder(const QString& value) { setInput(takes, value); }
    bool folderHoldsCsv() const { return holdsCsv; }
    void setFolderHoldsCsv(bool value) { setInput(holdsCsv, value); }
    QString clockOffsetProblem() const { return offsetProblem; }
    void setClockOffsetProblem(const QString& value) { setInput(offsetProblem, value); }

    // Starts the match on the data job's bar.
    Q_INVOKABLE bool startMatch();

protected:
    QString blocker() const override;

private:
    void dataBusyChanged();

    DataJob* data = nullptr;
    QString takes;
    bool holdsCsv = false;
    QString offsetProblem;
};
