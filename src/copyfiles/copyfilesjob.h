#pragma once

#include "cardinventory.h"
#include "copysummary.h"
#include "huginproject.h"
#include "manifest.h"
#include "outcome.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <map>
#include <memory>

class CardBatch;
class CardCopies;
class CopyJobState;
class OffloadLedger;
class UnfinishedCopies;
struct VerifiedCopy;

// One copy job from its start to its end: a worker per card on the global thread pool, what the cards share
// (Cancel, bytes, counts), the ledger records, the manifest generation, the Hugin projects, the log copy and the
// summary. Its end is one place, reached once every card has ended, a refused card included: the manifest of what was
// verified, the projects that waited for all cards, "Done." and the log copy, then the summary. The window (through
// AppController) and the command line start it alike and read its signals.
class CopyFilesJob : public QObject, public std::enable_shared_from_this<CopyFilesJob> {
    Q_OBJECT
public:
    struct Inputs {
        QMap<int, QString> cards; // card number (1 to 3) and folder
        QString targetDir;
        QString templatePath; // empty: no stitching projects
        QString projectName;
        QString toolVersion; // in the manifests
        // Every card file copied again under the next numbered name, also one that has a verified copy in targetDir
        // already (which is otherwise passed over as already copied).
        bool copyAgain = false;
        // A second destination (empty for none): every card file is read once and written to both, each copy
        // checked on its own device, named and numbered there, with its own manifest generation and ledger rows.
        QString backupDir = {};
    };

    explicit CopyFilesJob(Inputs inputs);
    ~CopyFilesJob() override;
    CopyFilesJob(const CopyFilesJob&) = delete;
    CopyFilesJob& operator=(const CopyFilesJob&) = delete;

    // Logs "Start.", checks the job as a whole (two cards from one folder, the destination's free space) and starts a
    // worker per card; the job must be owned by a shared pointer, which the workers keep until its end.
    void start();
    // The cards stop after the file in flight; nothing once the job has ended or was cancelled.
    void cancel();
    bool isCancelled() const;
    const Inputs& inputs() const { return in; }

signals:
    // A card's report, its bar (from, to, value) and text with its outcome; sent on the card's worker.
    void cardReport(int card, int from, int to, int value, const QString& text, Outcome outcome);
    // Every card file's result, none thinned: its path, outcome and, for a verified copy, its XXH64 in hex.
    void fileResult(int card, const QString& path, Outcome outcome, const QString& xxh64);
    // The whole job's share done, 0 to 100, when it changes.
    void progress(int percent);
    // The job's end, after every card's last report: its summary ("Copy finished: 3 cards, 12 files, 0 not
    // copied."; empty when every card was refused) and the destination; sent on the last card's worker.
    void finished(const QString& summary, const QString& targetDir);
    // Just before finished: what each card brought into targetDir and what not, and why (also a refused card's).
    void summarized(const CopyJobSummary& summary);

private:
    void runCard(int card, const QString& sourceDir);
    void refuse(int card, const QString& reason);
    void noteRefusal(int card, const QString& reason);
    CopyJobSummary summary(const QList<int>& ran, const QString& manifestError, const QString& backupManifestError);
    // Every card calls it once, at its end; the last one ends the job.
    void cardEnded(int card, bool ran);
    void end(int lastCard);
    void report(int card, int from, int to, int value, const QString& text, Outcome outcome);
    // With a template: the preview picture and stitching project of a verified copy, named after the name it got
    // (another job may have taken the one it was written for).
    void stitchingFiles(int card, const VerifiedCopy& copy);
    // What the job keeps of one destination until its end: the entries of its manifest generation and the other
    // files it wrote there.
    struct Destination {
        QString root;
        QVector<ManifestEntry> manifestEntries;
        QStringList writtenFiles;
    };
    // A card's verified copies in a destination go into its manifest entries and the ledger; false when the ledger
    // failed.
    bool record(const QString& sourceDir, const QString& card, OffloadLedger& ledger, Destination& destination,
                const QVector<VerifiedCopy>& copies);
    // Whether the card file has a verified copy in the destination already (or one a killed job named there), which
    // is then listed in its manifest generation; a photo's completes its take's Hugin project with projectSettings
    // (null: none).
    // copies: the ledger's of the card's files in the job's destinations (null: not known).
    bool alreadyIn(Destination& destination, OffloadLedger& ledger, const CardCopies* copies, const QString& card,
                   int cardIndex, const CardEntry& entry, const QVariantMap* projectSettings, QString* xxh64);
    // A file the job wrote into the destination besides the copies (a preview, a stitching project, the log copy):
    // listed in the job's manifest generation too, with its hashes as it is at the job's end.
    void wrote(const QString& path);
    // The manifest's error (empty when it was written or nothing was to be listed).
    QString writeManifest(Destination& destination);

    const Inputs in;
    const std::shared_ptr<CopyJobState> state;
    std::shared_ptr<UnfinishedCopies> unfinished;     // held from the start to the end
    HuginProjects huginProjects;                      // the photo takes that wait for their Hugin project
    std::map<int, std::atomic_bool> templateUnusable; // per card, made before the workers start
    std::map<int, std::atomic_int> lastOutcome;       // per card, its last report's Outcome
    const QStringList destinations;                   // their lossless texts, as the ledger's rows list them
    // What start() found of a card for its worker: its listing, and unless every file is copied again its identity
    // and the ledger's copies of its files in the destinations (null when the ledger could not be read then).
    struct CardStart {
        QVector<CardEntry> entries;
        QString identity;
        std::shared_ptr<const CardCopies> copies;
    };
    std::map<int, CardStart> cardStarts; // per card, made by start() before the workers run
    QMutex mutex;                        // guards what follows
    Destination target, backup;
    QList<int> ranCards;                      // the cards that reached their summary
    std::map<int, CardCopySummary> summaries; // per card, what its hooks told so far
    int endedCards = 0;
};
