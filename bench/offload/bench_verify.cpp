// The check of a copy destination against its manifest (offload's checkManifests) against a baseline measured in the
// same run on the same files: three Debian `xxhsum -H64` side by side, each on a third of the listed files (split by
// their sizes), after dropping the files' cached pages as the check does, so that both read what is on the device.
// One `xxhsum` of every file is timed too, for comparison. The three are timed in interleaved rounds.
//
//   bench_verify [--mib N] [--runs R] [--dir FOLDER]
//
// The destination holds four large .MOV files (three quarters of its size) and 256 KiB .JPG files for the rest.
// Prints every timing and the ratio check / three parallel xxhsum (goal: at most 1.1).

#include "manifest.h"
#include "manifestcheck.h"
#include "xxh64.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 mib = 1024 * 1024;

bool writeCopy(const QString& root, const QString& relative, qint64 size, QByteArray& block,
               QVector<ManifestEntry>* entries)
{
    const QString path = root + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Xxh64 hash;
    for (qint64 written = 0; written < size;) {
        // Fresh bytes in every file, so no layer can share or compress them.
        block[int(written / block.size()) % block.size()] = char(QRandomGenerator::global()->generate());
        const qint64 chunk = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), chunk) != chunk)
            return false;
        hash.update(block.constData(), size_t(chunk));
        written += chunk;
    }
    entries->append({relative, size, QDateTime::currentDateTime(), hash.digest(), QDateTime::currentDateTime()});
    return true;
}

// Written back and out of the page cache, so that every run reads from the device.
void dropCaches(const QString& root, const QVector<ManifestEntry>& entries)
{
    ::sync();
    for (const ManifestEntry& entry : entries) {
        const int fd = ::open(QFile::encodeName(root + "/" + entry.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Runs xxhsum on each list at once; false when one failed.
bool hashInParallel(const QVector<QStringList>& lists)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QStringList& list : lists) {
        if (list.isEmpty())
            continue;
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setStandardOutputFile(QProcess::nullDevice());
        runs.back()->start("xxhsum", QStringList{"-H64"} + list);
    }
    bool ok = true;
    for (auto& run : runs)
        ok = run->waitForFinished(-1) && run->exitCode() == 0 && ok;
    return ok;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 totalMib = 1024;
    int runs = 3;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mib")
            totalMib = args[i + 1].toLongLong();
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--dir")
            folder = args[i + 1];
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir work(folder + "/bench_verify-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", qPrintable(folder));
        return 1;
    }
    const QString root = work.filePath("dest");
    QByteArray block(int(4 * mib), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    QVector<ManifestEntry> entries;
    const qint64 videoBytes = totalMib * mib * 3 / 4 / 4;
    bool written = true;
    for (int i = 1; i <= 4 && written; ++i)
        written = writeCopy(root, QString("DCIM/100MEDIA/CLIP%1_cam1.MOV").arg(i, 4, 10, QChar('0')), videoBytes, block,
                            &entries);
    const qint64 photoBytes = 256 * 1024;
    const qint64 photos = (totalMib * mib - 4 * videoBytes) / photoBytes;
    for (qint64 i = 1; i <= photos && written; ++i)
        written = writeCopy(root, QString("DCIM/100MEDIA/IMG_%1_cam1.JPG").arg(i, 4, 10, QChar('0')), photoBytes, block,
                            &entries);
    if (!written || !writeManifestGeneration(root, entries, QDateTime::currentDateTime(), "bench").error.isEmpty()) {
        std::fprintf(stderr, "cannot write the destination in %s\n", qPrintable(root));
        return 1;
    }
    QStringList files;
    QVector<QStringList> thirds(3);
    std::vector<qint64> thirdBytes(3, 0);
    QVector<ManifestEntry> bySize = entries;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const ManifestEntry& a, const ManifestEntry& b) { return a.size > b.size; });
    for (const ManifestEntry& entry : qAsConst(bySize)) { // each to the least loaded of the three
        const auto least = std::min_element(thirdBytes.begin(), thirdBytes.end()) - thirdBytes.begin();
        thirds[int(least)] << root + "/" + entry.path;
        thirdBytes[size_t(least)] += entry.size;
    }
    for (const ManifestEntry& entry : qAsConst(entries))
        files << root + "/" + entry.path;
    std::printf("destination: %lld MiB in %d files in %s\n", totalMib, int(entries.size()), qPrintable(root));

    std::vector<double> baseline, single, checked;
    for (int run = 1; run <= runs; ++run) {
        dropCaches(root, entries);
        QElapsedTimer timer;
        timer.start();
        if (!hashInParallel(thirds)) {
            std::fprintf(stderr, "xxhsum failed\n");
            return 1;
        }
        baseline.push_back(timer.elapsed() / 1000.0);

        dropCaches(root, entries);
        timer.restart();
        const ManifestCheckResult result = checkManifests(root, {});
        checked.push_back(timer.elapsed() / 1000.0);
        if (!result.allEqual() || result.equal != entries.size()) {
            std::fprintf(stderr, "the check found %d of %d files equal\n", result.equal, int(entries.size()));
            return 1;
        }

        dropCaches(root, entries);
        timer.restart();
        if (!hashInParallel({files})) {
            std::fprintf(stderr, "xxhsum failed\n");
            return 1;
        }
        single.push_back(timer.elapsed() / 1000.0);
        std::printf("run %d: 3 x xxhsum -H64 %.2f s, verify %.2f s, one xxhsum %.2f s, ratio %.3f\n", run,
                    baseline.back(), checked.back(), single.back(), checked.back() / baseline.back());
    }
    const double ratio = median(checked) / median(baseline);
    std::printf("median: 3 x xxhsum -H64 in parallel %.2f s (baseline), one xxhsum %.2f s, verify %.2f s, %.0f MiB/s\n",
                median(baseline), median(single), median(checked), totalMib / median(checked));
    std::printf("ratio verify/(3 x xxhsum) %.3f (goal <= 1.1): %s\n", ratio, ratio <= 1.1 ? "met" : "NOT met");
    return 0;
}
