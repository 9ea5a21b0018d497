#pragma once

#include "copysummarystate.h"
#include "windowjob.h"

#include <QPointer>
#include <QStringList>

#include <array>

// One card's bar: its copy's or its erasing's reports, or those of its erase check.
class CardJob : public WindowJob {
    Q_OBJECT
public:
    using WindowJob::WindowJob;

    // A line of the window's own on the bar, outside any job ("Card removed.").
    void tell(const QString& text) { showReport(0, 3, 0, text, QString()); }

protected:
    // A card's job starts from Copy Files or Erase Cards, whose rules are the cards job's.
    QString blocker() const override { return QString(); }
};

class StitchJob;

// Copy Files, Erase Cards and the erase check on the three cards (the Copy Files tab's card bars). Busy while a card
// is; `waiting` holds while stitching reads the destination, which a copy job writes into.
class CardsJob : public WindowJob {
    Q_OBJECT
    Q_PROPERTY(CardJob* card1 READ card1 CONSTANT)
    Q_PROPERTY(CardJob* card2 READ card2 CONSTANT)
    Q_PROPERTY(CardJob* card3 READ card3 CONSTANT)
    // The three cards' last reports, as their bars show them.
    Q_PROPERTY(QVariantList reports READ reports NOTIFY reportsChanged)
    // Per card the path it is read from, empty for none.
    Q_PROPERTY(QStringList cardPaths READ cardPaths WRITE setCardPaths NOTIFY rulesChanged)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY rulesChanged)
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY projectNameChanged)
    // The results cleared with the card bars': the stitch bar's, which reads the copies, and the copy's summary.
    Q_PROPERTY(StitchJob* stitch READ stitchJob WRITE setStitchJob NOTIFY followersChanged)
    Q_PROPERTY(CopySummaryState* summary READ summary WRITE setSummary NOTIFY followersChanged)
    // The Copy Files backup folder (empty for none): Copy Files waits while it cannot take the copies.
    Q_PROPERTY(QString backupFolder READ backupFolder WRITE setBackupFolder NOTIFY rulesChanged)
    Q_PROPERTY(bool eraseReady READ eraseReady NOTIFY rulesChanged)
    Q_PROPERTY(QString eraseReason READ eraseReason NOTIFY rulesChanged)
    // A copy job from Copy Files until its last card's end; Cancel was pressed; its share done (-1 when none runs).
    Q_PROPERTY(bool copyRunning READ copyRunning NOTIFY copyChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY copyChanged)
    Q_PROPERTY(bool cancelReady READ cancelReady NOTIFY copyChanged)
    // Why Cancel is disabled while the job runs: it was pressed, and the cards are stopping.
    Q_PROPERTY(QString cancelReason READ cancelReason NOTIFY copyChanged)
    Q_PROPERTY(int percent READ percent NOTIFY copyChanged)
    // The erase check reads the chosen cards and their copies; its per-card reports by card number.
    Q_PROPERTY(bool checking READ checking NOTIFY checkChanged)
    Q_PROPERTY(QVariantMap checkReports READ checkReports NOTIFY checkChanged)
    // The check's answer: its lines about the cards' copies, and whether erasing needs the user's word on files
    // without a verified copy.
    Q_PROPERTY(QStringList checkLines READ checkLines NOTIFY checkChanged)
    Q_PROPERTY(bool confirmNeeded READ confirmNeeded NOTIFY checkChanged)
public:
    explicit CardsJob(QObject* parent = nullptr);

    CardJob* card1() const { return cards[0]; }
    CardJob* card2() const { return cards[1]; }
    CardJob* card3() const { return cards[2]; }
    QVariantList reports() const;
    QStringList cardPaths() const { return paths; }
    void setCardPaths(const QStringList& value) { setInput(paths, value); }
    QString destination() const { return folder; }
    // Another destination or project clears the last results.
    void setDestination(const QString& value);
    QString projectName() const { return project; }
    void setProjectName(const QString& value);
    StitchJob* stitchJob() const { return stitching; }
    void setStitchJob(StitchJob* value);
    CopySummaryState* summary() const { return copySummary; }
    void setSummary(CopySummaryState* value);
    QString backupFolder() const { return backup; }
    void setBackupFolder(const QString& value) { setInput(backup, value); }
    bool eraseReady() const { return eraseReason().isEmpty(); }
    QString eraseReason() const;
    bool copyRunning() const { return isCopying; }
    bool cancelling() const { return isCancelling; }
    bool cancelReady() const { return isCopying && !isCancelling; }
    QString cancelReason() const;
    int percent() const { return sharePercent; }
    bool checking() const { return isChecking; }
    QVariantMap checkReports() const;
    QStringList checkLines() const { return lines; }
    bool confirmNeeded() const { return confirm; }

    // The card bars' last results, the stitch bar's and the copy's summary go once they no longer tell about what a
    // job would do now (another card, destination or project); while a job runs they stay with it. False when they
    // stay.
    Q_INVOKABLE bool clearResults();
    // A card that went while no job ran on it says so.
    Q_INVOKABLE void cardRemoved(int card);
    Q_INVOKABLE void setNextCardOutcome(const QVariant& card, const QVariant& outcome);
    // Cards outside 1 to 3 are ignored.
    Q_INVOKABLE void setCardReport(const QVariant& card, const QVariant& from, const QVariant& to,
                                   const QVariant& value, const QVariant& text);
    // A copy job on the three cards, their bars, the stitch bar and the summary cleared.
    Q_INVOKABLE bool startCopy();
    Q_INVOKABLE void setPercent(const QVariant& value);
    // Cancel pressed: true when the job is to be told (once).
    Q_INVOKABLE bool cancel();
    // Cancel pressed to close the window: copyEnded then asks to quit.
    Q_INVOKABLE bool cancelToQuit();

    Q_INVOKABLE bool startCheck();
    Q_INVOKABLE void setNextCheckOutcome(const QVariant& card, const QVariant& outcome);
    Q_INVOKABLE void setCheckReport(const QVariant& card, const QVariant& from, const QVariant& to,
                                    const QVariant& value, const QVariant& text);
    // The check's answer: {lines, confirm}.
    Q_INVOKABLE void checkFinished(const QVariant& result);

signals:
    void reportsChanged();
    void copyChanged();
    void checkChanged();
    // The copy job's last card ended; quit: the window was to close then.
    void copyEnded(bool quit);
    void projectNameChanged();
    void followersChanged();

protected:
    QString blocker() const override;

private:
    // The bar of card 1 to 3; none for another number.
    static CardJob* at(const std::array<CardJob*, 3>& bars, const QVariant& card);
    void cardsChanged();
    // The results that follow the card bars' go with them.
    void clearFollowers();

    std::array<CardJob*, 3> cards{};
    std::array<CardJob*, 3> checks{};
    QStringList paths;
    QString folder;
    QString project;
    QPointer<StitchJob> stitching;
    QPointer<CopySummaryState> copySummary;
    QString backup;
    bool isCopying = false;
    bool isCancelling = false;
    bool quitAtEnd = false;
    int sharePercent = -1;
    bool isChecking = false;
    QStringList lines;
    bool confirm = false;
};

// Stitch Photos and Stitch Videos over the Copy Files destination (the stitch bar). `waiting` holds while a copy job
// writes into it.
class StitchJob : public WindowJob {
    Q_OBJECT
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY rulesChanged)
public:
    using WindowJob::WindowJob;

    QString destination() const { return folder; }
    void setDestination(const QString& value) { setInput(folder, value); }

protected:
    QString blocker() const override;

private:
    QString folder;
};

// Whether the window may close: no job runs that the window must outlive; the copy job alone can be cancelled to
// quit.
class ExitRule : public QObject {
    Q_OBJECT
    // The jobs that keep the window open while busy.
    Q_PROPERTY(QVariantList jobs READ jobs WRITE setJobs NOTIFY readyChanged)
    // The job that Cancel and quit ends.
    Q_PROPERTY(CardsJob* copyJob READ copyJob WRITE setCopyJob NOTIFY readyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY readyChanged)
    // Only a copy job runs: closing offers to cancel it and quit.
    Q_PROPERTY(bool copyAlone READ copyAlone NOTIFY readyChanged)
    // A close was refused while a job ran; what it showed goes by itself when the jobs end (refusalOver).
    Q_PROPERTY(bool closeRefused READ closeRefused NOTIFY closeRefusedChanged)
public:
    explicit ExitRule(QObject* parent = nullptr);

    QVariantList jobs() const;
    void setJobs(const QVariantList& list);
    CardsJob* copyJob() const { return copy; }
    void setCopyJob(CardsJob* job);
    bool ready() const;
    QString reason() const { return ready() ? QString() : JobReason::waitFirst(); }
    bool copyAlone() const;
    bool closeRefused() const { return refused; }

    // The window is to close: true when it may; false refuses the close until the jobs end.
    Q_INVOKABLE bool closeRequested();

signals:
    void readyChanged();
    void closeRefusedChanged();
    // The jobs that refused a close have ended: its message is to go.
    void refusalOver();

private:
    void reconnect();

    QList<WindowJob*> watched;
    CardsJob* copy = nullptr;
    QList<QObject*> connected;
    bool refused = false;
};
