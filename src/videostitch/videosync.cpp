/*
 * Works out when each camera of a take began relative to the first, coarsely from clock times and
 * then finely by cross-correlating the sound. The coarse offset is zero for all when a controller
 * event lies near, else the difference of the movie header times, and it centres the window in
 * which the correlation peak is sought. A peak that stands out replaces the coarse value;
 * otherwise that value stays and a warning is added. The correlation runs through FFTW, whose
 * planner is shared by the whole process and therefore locked.
 */
#include "videosync.h"

#include "takes.h"
#include "videoreader.h"

#include <QDateTime>
#include <QDebug>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>

namespace {

// The sound is compared at this rate: a sample is a thirtieth of a frame at 30 fps, and the transforms stay small.
constexpr int syncRate = 16000;
// How far the sound may move a camera from its clock's offset.
constexpr double searchSeconds = 2.0;
// How much of the sound is compared.
constexpr double comparedSeconds = 30.0;
// A clear peak stands out this much above the best match elsewhere (further than a sixtieth of a second away).
constexpr double clearPeakRatio = 1.5;

// A camera clock the controller set lies within seconds of its start event; an event further from every camera's
// clock than this belongs to another take.
constexpr qint64 eventReachSeconds = 30;

// FFTW's planner is not safe to run on two threads at once.
std::mutex plannerMutex;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// The smallest power of two that is at least n, a length FFTW transforms fast: 992000 gives
// 1048576.
size_t transformSize(size_t n)
{
    size_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}

} // namespace

bool audioLag(const std::vector<float>& first, const std::vector<float>& second, long fromLag, long toLag, long* lag)
{
    if (first.empty() || second.empty() || fromLag > toLag)
        return false;
    // The transform is circular, so both sounds are padded with zeros to at least their joint
    // length. Shorter, and the end of one would wrap round onto the start of the other and mix
    // different lags.
    const size_t n = transformSize(first.size() + second.size());
    // A real signal's spectrum is symmetric, so FFTW's real transform stores just the first n / 2
    // + 1 values.
    const size_t bins = n / 2 + 1;
    std::unique_ptr<float, FftwFree> a(static_cast<float*>(fftwf_malloc(sizeof(float) * n)));
    std::unique_ptr<float, FftwFree> b(static_cast<float*>(fftwf_malloc(sizeof(float) * n)));
    std::unique_ptr<fftwf_complex, FftwFree> fa(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
    std::unique_ptr<fftwf_complex, FftwFree> fb(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
    if (!a || !b || !fa || !fb)
        return false;
    std::fill(a.get(), a.get() + n, 0.0f);
    std::fill(b.get(), b.get() + n, 0.0f);
    std::copy(first.begin(), first.end(), a.get());
    std::copy(second.begin(), second.end(), b.get());
    fftwf_plan forwardA, forwardB, backward;
    {
        // Plans are made after the buffers are filled, which works because FFTW_ESTIMATE leaves
        // them untouched; a measuring planner would overwrite the sound. Only making and
        // destroying plans needs the lock, as running them is thread-safe.
        const std::lock_guard<std::mutex> lock(plannerMutex);
        forwardA = fftwf_plan_dft_r2c_1d(int(n), a.get(), fa.get(), FFTW_ESTIMATE);
        forwardB = fftwf_plan_dft_r2c_1d(int(n), b.get(), fb.get(), FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_1d(int(n), fa.get(), a.get(), FFTW_ESTIMATE);
    }
    fftwf_execute(forwardA);
    fftwf_execute(forwardB);
    // a's spectrum times the conjugate of b's: back in time, a[k] is the sum of first[i + k] * second[i].
    for (size_t i = 0; i < bins; ++i) {
        const std::complex<float> x(fa.get()[i][0], fa.get()[i][1]);
        const std::complex<float> y(fb.get()[i][0], fb.get()[i][1]);
        const std::complex<float> product = x * std::conj(y);
        fa.get()[i][0] = product.real();
        fa.get()[i][1] = product.imag();
    }
    // FFTW leaves the result scaled by n. That does no harm, since below only its sign and the
    // ratio of two of its values count.
    fftwf_execute(backward);
    {
        const std::lock_guard<std::mutex> lock(plannerMutex);
        fftwf_destroy_plan(forwardA);
        fftwf_destroy_plan(forwardB);
        fftwf_destroy_plan(backward);
    }
    const long span = long(n);
    // Negative lags sit at the end of the circular result: with n = 1048576, lag -5 is read at
    // index 1048571.
    const auto at = [&](long k) { return a.get()[size_t(((k % span) + span) % span)]; };
    // Beyond these limits the two sounds do not overlap at all, so the window is cut to lags that
    // share at least one sample.
    fromLag = std::max(fromLag, -long(second.size()) + 1);
    toLag = std::min(toLag, long(first.size()) - 1);
    if (fromLag > toLag)
        return false;
    long best = fromLag;
    for (long k = fromLag; k <= toLag; ++k) {
        if (at(k) > at(best))
            best = k;
    }
    // 266 samples at 16000 per second. The flanks of the peak lie within this distance and must
    // not count as a rival match.
    const long apart = syncRate / 60;
    float elsewhere = 0;
    for (long k = fromLag; k <= toLag; ++k) {
        if (std::abs(k - best) > apart)
            elsewhere = std::max(elsewhere, at(k));
    }
    // Silence gives no positive peak and is refused here. Otherwise, with a best value of 9, a
    // rival of 6 still passes and one of 7 does not, since 1.5 * 7 is 10.5.
    if (!(at(best) > 0) || at(best) < clearPeakRatio * elsewhere)
        return false;
    *lag = best;
    return true;
}

// The controller's video start nearest to any of the cameras' clocks, when one is within reach.
bool nearestVideoEvent(const QVector<qint64>& clocks, const QVector<qint64>& videoEvents, qint64* event)
{
    // Takes the smallest gap over all pairs of clock and event; on a tie the first found stays.
    // Clocks 100 and 102 with events 95 and 103 give 103, one second away. -1 means none within
    // reach, and event is then not written.
    qint64 nearest = -1;
    for (const qint64 clock : clocks) {
        for (const qint64 candidate : videoEvents) {
            const qint64 apart = std::abs(candidate - clock);
            if (apart <= eventReachSeconds && (nearest < 0 || apart < nearest)) {
                nearest = apart;
                *event = candidate;
            }
        }
    }
    return nearest >= 0;
}

QVector<CameraStart> cameraStarts(const QString& takeName, const QStringList& paths, double fps,
                                  const QVector<qint64>& videoEvents, QStringList* warnings)
{
    // Camera 1 is the origin, so its entry stays at 0 and the loops below begin at the second
    // camera.
    QVector<CameraStart> starts(paths.size());
    QVector<qint64> clocks(paths.size(), 0);
    bool clocksKnown = true;
    // The call stands before && so that each clock is read even after one has failed. A single
    // missing time rules out both the clocks and the event.
    for (int k = 0; k < paths.size(); ++k)
        clocksKnown = movieCreationTime(paths.at(k), &clocks[k]) && clocksKnown;
    if (!clocksKnown)
        warnings->append(QStringLiteral("%1: a camera's movie header has no time; the sound alone places the cameras.")
                             .arg(takeName));
    qint64 event = 0;
    const bool byEvent = clocksKnown && nearestVideoEvent(clocks, videoEvents, &event);
    // Zero when an event was found, as the controller started the cameras together, and also when
    // the clocks are unknown.
    for (int k = 1; k < paths.size(); ++k)
        starts[k].seconds = clocksKnown && !byEvent ? double(clocks[k] - clocks[0]) : 0.0;
    if (byEvent)
        qInfo().noquote() << QStringLiteral("%1: the controller started the cameras together at %2 UTC; their clocks "
                                            "are passed over.")
                                 .arg(takeName, QDateTime::fromSecsSinceEpoch(event, Qt::UTC)
                                                    .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    else if (clocksKnown)
        qInfo().noquote() << QStringLiteral("%1: the cameras' clocks place them; no video start of the controller is "
                                            "near the take.")
                                 .arg(takeName);
    std::vector<float> reference;
    QString reason;
    double longest = 0;
    for (int k = 1; k < paths.size(); ++k)
        longest = std::max(longest, std::abs(starts[k].seconds));
    // Camera 1's sound must cover the latest place the others' 30 s can be shifted to: for a
    // camera 3 s later that is 30 + 3 + 2 = 35 s.
    const bool referenceHeard =
        readAudioTrack(paths.value(0), syncRate, comparedSeconds + longest + searchSeconds, &reference, &reason);
    for (int k = 1; k < paths.size(); ++k) {
        std::vector<float> sound;
        long lag = 0;
        // The window in samples: an offset of 3 s gives a centre of 48000 and lags from 16000 to
        // 80000.
        const long centre = std::lround(starts[k].seconds * syncRate);
        const long reach = long(searchSeconds * syncRate);
        // A missing or unreadable sound track ends in the same branch as an unclear peak, so the
        // coarse offset survives either way.
        if (referenceHeard && readAudioTrack(paths.at(k), syncRate, comparedSeconds, &sound, &reason) &&
            audioLag(reference, sound, centre - reach, centre + reach, &lag)) {
            starts[k].seconds = double(lag) / syncRate;
            starts[k].fromAudio = true;
        } else {
            warnings->append(
                QStringLiteral("%1: the sound of cameras 1 and %2 does not match clearly; camera %2 is "
                               "placed by %3 alone, to the second.")
                    .arg(takeName)
                    .arg(k + 1)
                    .arg(byEvent ? QStringLiteral("the controller's start") : QStringLiteral("its clock")));
        }
    }
    for (int k = 1; k < paths.size(); ++k) {
        qInfo().noquote() << QStringLiteral("%1: camera %2 started %3 frames after camera 1 (%4).")
                                 .arg(takeName)
                                 .arg(k + 1)
                                 .arg(starts[k].seconds * fps, 0, 'f', 2)
                                 .arg(starts[k].fromAudio ? QStringLiteral("by the sound")
                                      : byEvent           ? QStringLiteral("by the controller's start")
                                                          : QStringLiteral("by the clocks"));
    }
    return starts;
}
