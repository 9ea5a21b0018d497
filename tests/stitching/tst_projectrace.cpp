/*
 * Three threads each request a video and a photo project for the same 200 takes, while a fourth
 * keeps reading the output folder. The paths and settings are prepared before the threads start,
 * and the folder listings, project contents and log are checked once all four have been joined.
 * The writers share a start counter, and the reader alone touches its list of broken names until
 * it is joined.
 */
#include "autopano.h"
#include "paths.h"
#include "stitchingtest.h"
#include "testenv.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace stitchingtest;

// The three card tasks reach every take at nearly the same moment; each take must end with one whole project.
class TestProjectRace : public QObject {
    Q_OBJECT

private slots:
    void threeCardTasksOneProjectPerTake()
    {
        QTemporaryDir root;
        const QString templates = root.filePath("templates");
        const QString media = root.filePath("dest/DCIM/100MEDIA");
        QVERIFY(QDir().mkpath(templates) && QDir().mkpath(media) && QDir().mkpath(root.filePath("chosen")));
        clearPathCaches();
        templatesPath = templates;
        const QString templatePath = root.filePath("chosen/reef rig.kava");
        QVERIFY(QFile::copy(fixture("reef rig.kava"), templatePath));
        const QVariantMap settings = rigSettings();

        const int takes = 200;
        LogCapture log;
        std::atomic<int> ready{0};
        std::vector<std::thread> cards;
        for (int card = 1; card <= 3; ++card) {
            cards.emplace_back([&, card] {
                ++ready;
                // Each card counts itself in and waits for the other two, so thread start-up time
                // cannot let one card run ahead through the takes.
                while (ready < 3)
                    std::this_thread::yield();
                for (int take = 0; take < takes; ++take) {
                    const QString number = QStringLiteral("%1").arg(take, 4, 10, QLatin1Char('0'));
                    // Only the card number differs between the threads, so the six calls made for
                    // a take must end in two files.
                    Autopano::createKava(card, templatePath, media + "/CLIP" + number + ".MOV", "reef", settings);
                    Autopano::createPano(card, templatePath, media + "/IMG_" + number + ".DNG", "reef", settings);
                }
            });
        }
        // Meanwhile a reader, like a stitching program opened on the folder, finds every visible project whole.
        std::atomic<bool> done{false};
        QStringList partial;
        std::thread reader([&] {
            QSet<QString> verified;
            while (!done) {
                // Hidden files and names with other suffixes are not listed, so only projects
                // under a visible final name are judged.
                const QStringList names = QDir(media).entryList({"*.kava", "*.pano"}, QDir::Files);
                for (const QString& name : names) {
                    if (verified.contains(name))
                        continue;
                    // Failures are collected here and compared on the main thread, because a
                    // QtTest macro would only return from this lambda. An empty outline counts as
                    // a broken project.
                    if (outline(readAll(media + '/' + name)).isEmpty())
                        partial << name;
                    // A name is read once, on first sight, when an unfinished file is most likely
                    // to be caught.
                    verified.insert(name);
                }
            }
        });
        for (std::thread& card : cards)
            card.join();
        // Set after the writers have finished, so the reader polls during the whole of the
        // writing.
        done = true;
        reader.join();
        QCOMPARE(partial, QStringList());

        // Exactly the projects, nothing half-written or left over under another name.
        QStringList wanted;
        for (int take = 0; take < takes; ++take) {
            const QString number = QStringLiteral("%1").arg(take, 4, 10, QLatin1Char('0'));
            wanted << "CLIP" + number + "_reef_autopano.kava"
                   << "IMG_" + number + "_reef_giga.DNG.pano";
        }
        // The loop alternates CLIP and IMG names, while the folder listing has all the CLIP names
        // first.
        wanted.sort();
        const QDir::Filters all = QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(media).entryList(all, QDir::Name), wanted);
        QCOMPARE(QDir(templates).entryList(all, QDir::Name), QStringList({"reef rig.kava", "reef rig.pano"}));

        for (int take = 0; take < takes; ++take) {
            const QString number = QStringLiteral("%1").arg(take, 4, 10, QLatin1Char('0'));
            const QByteArray video = readAll(media + "/CLIP" + number + "_reef_autopano.kava");
            QCOMPARE(attributeValues(video, "video", "file", "videos"),
                     QStringList({"CLIP" + number + "_reef_cam1.MOV", "CLIP" + number + "_reef_cam2.MOV",
                                  "CLIP" + number + "_reef_cam3.MOV"}));
            QCOMPARE(attributeValues(video, "encodingrules", "abitrate"), QStringList{"160000"});
            const QByteArray photo = readAll(media + "/IMG_" + number + "_reef_giga.DNG.pano");
            // Index 2 is the third "def" entry, which belongs to camera 3; value() gives an empty
            // string if there are fewer.
            QCOMPARE(attributeValues(photo, "def", "filename").value(2), "IMG_" + number + "_reef_cam3.DNG");
        }
        QVERIFY(!outline(readAll(templates + "/reef rig.kava")).isEmpty());
        QVERIFY(!outline(readAll(templates + "/reef rig.pano")).isEmpty());

        // One log line per file written, whichever card wrote it.
        const QStringList lines = log.lines(QtInfoMsg);
        // The three cards make 1200 calls, yet only 400 lines may appear. The path is escaped
        // because it may hold characters special to a regular expression.
        QCOMPARE(
            lines.filter(QRegularExpression("^Card [123]: wrote template file " + QRegularExpression::escape(media)))
                .size(),
            2 * takes);
        QCOMPARE(lines.filter("copied template file").size(), 1);
        QCOMPARE(lines.filter("wrote template file " + templates).size(), 1);
        // The 400 project lines plus the two template lines make 402, which leaves no room for a
        // warning or a repeated write.
        QCOMPARE(log.count(), 2 * takes + 2);
    }
};

MAROVEX_TEST_MAIN(TestProjectRace)
#include "tst_projectrace.moc"
