#pragma once

#include <QMutex>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// What a card's summary counts: its media files and their verified copies (earlier jobs' included, alreadyCopied of
// them), its other files, and what else its end tells besides the counts.
struct CardCopyCounts {
    int videos = 0, photos = 0;
    int copiedVideos = 0, copiedPhotos = 0;
    int alreadyCopied = 0;
    int others = 0;
    QStringList warnings;
    // With a backup folder: the media files copied to the destination without a verified copy in the backup.
    int notBackedUp = 0;
};

// How far one card has got: "done" of "total" bytes, each byte counted half when written and half when read back,
// its speed over the last seconds and the whole job's time left (-1 while too early to tell, or stalled).
struct CardFigures {
    qint64 done = 0;
    qint64 total = 0;
    qint64 bytesPerSecond = -1;
    qint64 secondsLeft = -1;
};

// What the cards of one copy job share, on their own threads: the request to cancel, how many bytes each card has
// copied and read back (for its bar, its speed and the job's time left), and what each card's summary counted.
class CopyJobState {
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    // Speeds are taken over this many milliseconds; speed and time left show once the job has copied this long.
    static constexpr qint64 speedWindowMs = 5000;
    static constexpr qint64 firstFiguresMs = 3000;

    explicit CopyJobState(Clock clock = {});

    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled; }

    // A card of the job with the bytes of its media files; before it copies.
    void addCard(int card, qint64 totalBytes);
    // Bytes written to a copy or read back from it.
    void advance(int card, qint64 bytes);
    // The card has done at least this many bytes of its total, written and read back: files that failed or
    // changed size since the listing count as they were listed.
    void reach(int card, qint64 bytes);
    // The card has reached its summary: it counts as done, with what the summary counted.
    void finishCard(int card, const CardCopyCounts& counts);

    CardFigures figures(int card) const;
    // The whole job, 0 to 99 until every card is finished, then 100.
    int percent() const;
    // The job's percent when it differs from the one taken last (each change is taken once, by any card).
    bool takePercentChange(int* percent);
    // The summaries so far, added up, and how many cards reached theirs.
    CardCopyCounts counts(int* cards = nullptr) const;
    // What the card's summary counted; empty before it.
    CardCopyCounts cardCounts(int card) const;
    qint64 now() const;

private:
    struct Sample {
        qint64 at;
        qint64 work;
    };
    struct Card {
        int number = 0;
        qint64 total = 0; // bytes of its media files
        qint64 work = 0;  // bytes written plus bytes read back, up to twice the total
        bool finished = false;
        CardCopyCounts counts;
        QVector<Sample> samples; // at most one per tenth of the speed window
    };
    Card* find(int card);
    void moveTo(Card& card, qint64 work); // never back, never beyond twice the total
    const Card* find(int card) const;
    qint64 speed(const Card& card, qint64 at) const; // work per second, -1 when unknown

    const Clock clock;
    std::atomic_bool cancelled{false};
    std::atomic_int percentTaken{-1};
    mutable QMutex mutex;
    QVector<Card> cards;
    qint64 firstWorkAt = -1;
};
