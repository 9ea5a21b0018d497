// Copy job of three cards through AppController against `cp -r` of the same trees in three
// parallel processes followed by `sync`, in the same run and on the same file system.
//
//   bench_cards [--card-mib N] [--runs R] [--dir FOLDER]
//
// Each card holds four large .MOV files (three quarters of its size) and 256 KiB .JPG files
// for the rest. Prints every timing and the ratio job / baseline (goal: at most 1.05).

#include "appcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 mib = 1024 * 1024;

bool writeFile(const QString& path, qint64 size, QByteArray& block)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < size;) {
        // Fresh bytes in every file, so no layer can share or compress them.
        block[int(written / block.size()) % block.size()] = char(QRandomGenerator::global()->generate());
        const qint64 chunk = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), chunk) != chunk)
            return false;
        written += chunk;
    }
    return true;
}

bool makeCard(const QString& root, qint64 bytes)
{
    QByteArray block(int(4 * mib), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const qint64 videoBytes = bytes * 3 / 4 / 4;
    for (int i = 1; i <= 4; ++i) {
        if (!writeFile(QString("%1/DCIM/100MEDIA/CLIP%2.MOV").arg(root).arg(i, 4, 10, QChar('0')), videoBytes, block))
            return false;
    }
    const qint64 photoBytes = 256 * 1024;
    const qint64 photos = (bytes - 4 * videoBytes) / photoBytes;
    for (qint64 i = 1; i <= photos; ++i) {
        if (!writeFile(QString("%1/DCIM/101MEDIA/IMG_%2.JPG").arg(root).arg(i, 4, 10, QChar('0')), photoBytes, block))
            return false;
    }
    return true;
}

void syncAll()
{
    QProcess::execute("sync", {});
}

double runBaseline(const QStringList& cards, const QString& target)
{
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < 3; ++i) {
        copies.emplace_back(new QProcess);
        copies.back()->start("cp", {"-r", cards[i], QString("%1/card%2").arg(target).arg(i + 1)});
    }
    for (auto& copy : copies)
        copy->waitForFinished(-1);
    syncAll();
    return timer.elapsed() / 1000.0;
}

double runJob(const QStringList& cards, const QString& target, int* summaries)
{
    AppController controller;
    *summaries = 0;
    QObject::connect(&controller, &AppController::updateCardProgress, &controller,
                     [summaries](QVariant, QVariant, QVariant, QVariant, QVariant text) {
                         if (text.toString().startsWith("Copied ") && text.toString().endsWith(" photos."))
                             ++*summaries;
                     });
    QElapsedTimer timer;
    timer.start();
    controller.copyFiles(cards[0], cards[1], cards[2], target, QString(), "bench");
    QThreadPool::globalInstance()->waitForDone(-1);
    syncAll();
    const double seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own log or settings.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QCoreApplication app(argc, argv);

    qint64 cardMib = 1024;
    int runs = 3;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--card-mib")
            cardMib = args[i + 1].toLongLong();
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--dir")
            folder = args[i + 1];
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir work(folder + "/bench_cards-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", qPrintable(folder));
        return 1;
    }
    QStringList cards;
    for (int i = 1; i <= 3; ++i) {
        cards << work.filePath(QString("card%1").arg(i));
        if (!makeCard(cards.last(), cardMib * mib)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(cards.last()));
            return 1;
        }
    }
    syncAll();
    std::printf("cards: 3 x %lld MiB in %s\n", cardMib, qPrintable(work.path()));

    std::vector<double> baseline, job;
    for (int run = 1; run <= runs; ++run) {
        const QString cpTarget = work.filePath("cp");
        baseline.push_back(runBaseline(cards, cpTarget));
        QDir(cpTarget).removeRecursively();
        syncAll();

        int summaries = 0;
        const QString jobTarget = work.filePath("job");
        job.push_back(runJob(cards, jobTarget, &summaries));
        QDir(jobTarget).removeRecursively();
        syncAll();
        std::printf("run %d: cp -r x3 + sync %.2f s, copy job %.2f s (%d summaries), ratio %.3f\n", run,
                    baseline.back(), job.back(), summaries, job.back() / baseline.back());
    }
    const double ratio = median(job) / median(baseline);
    std::printf("median: cp -r x3 + sync %.2f s, copy job %.2f s, %.0f MiB/s\n", median(baseline), median(job),
                3.0 * cardMib / median(job));
    std::printf("ratio job/baseline %.3f (goal <= 1.05): %s\n", ratio, ratio <= 1.05 ? "met" : "NOT met");
    return 0;
}
