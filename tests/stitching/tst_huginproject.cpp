/*
 * Checks the Hugin project that HuginProjects writes for a take photographed by three cameras: a
 * .pto text file beside the copies. Each test puts files into a fresh temporary folder, reports
 * them per camera through photoCopied, photosCopied or photosCopiedLater, then reads the project
 * back as variables, or looks at the captured log and the folder listing. A JPG take reported
 * directly is expected as soon as the third camera is in, while a raw-only take has to wait for
 * finishJob. Pictures are generated on the spot, so no sample files are needed.
 */
#include "huginproject.h"
#include "stitchingtest.h"
#include "testenv.h"

#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace stitchingtest;

namespace {

// QVERIFY returns only from the function it stands in. A failed save here marks the test as
// failed, but the caller still goes on to its next statement. The macro's bare return is also why
// both picture writers return void.
void writeJpg(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "JPG"));
}

// A raw picture as cameras write it: a TIFF whose first image is a small preview and whose main image hangs
// below it in a sub-image, so only a reader that looks for the main image gets the camera's size.
void writeDng(const QString& path, const QSize& size)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Offsets are worked out before anything is written. A directory takes 2 bytes for its count,
    // 12 per entry and 4 for the link to the next one, so the second directory starts at 8 + 2 +
    // 108 + 4 = 122 and the pixels at 122 + 2 + 96 + 4 = 224. The 9 and 8 here must match both the
    // counts written below and the number of entry() calls, or every later offset is off.
    const quint32 first = 8, entrySize = 12;
    const quint32 second = first + 2 + 9 * entrySize + 4;
    const quint32 strip = second + 2 + 8 * entrySize + 4;
    // Writes 2 + 2 + 4 + 4 = 12 bytes, the entrySize used above, with a value count of one. A
    // 16-bit value (type 3) is widened to fill the four-byte field; in little-endian order its two
    // bytes come first, which is where TIFF expects a short value.
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        out << tag << type << quint32(1) << (type == 3 ? quint32(quint16(value)) : value);
    };
    // Written raw because the signature contains a zero byte, and because streaming a C string
    // with << would put a length in front of it.
    out.writeRawData("II*\0", 4);
    out << first;
    out << quint16(9);
    // TIFF wants the entries of a directory in ascending tag order, so a new one has to go in at
    // its place, not at the end.
    entry(254, 4, 1); // a preview
    entry(256, 4, 16);
    entry(257, 4, 12);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, strip);
    entry(279, 4, 16 * 12);
    entry(330, 4, second); // its sub-image
    // Zero ends the chain of top-level images. The main image can therefore be reached only
    // through the sub-image entry, not by stepping from one directory to the next.
    out << quint32(0);
    out << quint16(8);
    entry(254, 4, 0); // the main image
    entry(256, 4, quint32(size.width()));
    entry(257, 4, quint32(size.height()));
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, strip);
    entry(279, 4, 16 * 12);
    out << quint32(0);
    // These 192 bytes land at offset 224 and serve as pixels for both images. They fill the 16 x
    // 12 preview but not the size the main image announces, so the file is good for reading
    // dimensions, not for decoding the main picture. They bypass the stream, whose position stays
    // at 224, so nothing may be written through it afterwards.
    bytes.append(QByteArray(16 * 12, '\0'));
    QVERIFY(writeAll(path, bytes));
}

// The project's lines of one kind ("p", "i", "v"), each as its variables by name.
QVector<QMap<QString, QString>> lines(const QByteArray& project, const QString& kind)
{
    QVector<QMap<QString, QString>> found;
    for (const QString& line : QString::fromUtf8(project).split(QLatin1Char('\n'))) {
        // The space after the kind is part of the match, so a bare "v" with no variable is
        // skipped, as is a longer word that merely begins with the same letter.
        if (!line.startsWith(kind + QLatin1Char(' ')))
            continue;
        QMap<QString, QString> variables;
        // A name is the leading run of letters and the rest up to the next space is its value:
        // v185.5 gives v and 185.5, while v=0 gives v and "=0", keeping the sign that marks a link
        // to another image. Quoted values may contain spaces and keep their quotes, which is why
        // the tests compare n with the quotes included.
        const QRegularExpression token(QStringLiteral("([A-Za-z]+)(\"[^\"]*\"|=?[^ ]*)"));
        for (auto it = token.globalMatch(line.mid(kind.size() + 1)); it.hasNext();) {
            const auto match = it.next();
            // A name that occurs twice on a line keeps its last value.
            variables.insert(match.captured(1), match.captured(2));
        }
        found << variables;
    }
    return found;
}

// Hidden files are listed too, so a temporary dot file left behind by a writer makes the
// comparisons fail. The order is by name, which lets a test compare against a sorted list.
QStringList visibleFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// QTest runs each private slot as a test of its own, apart from init and the slots ending in
// _data, which supply the rows for the test they are named after.
class TestHuginProject : public QObject {
    Q_OBJECT

    testenv::IsolatedHome home;
    QScopedPointer<QTemporaryDir> dir;
    QString media;

    // Take IMG_0001 of camera 2 becomes IMG_0001_reef_cam2.JPG. The project's name shares the part
    // before the camera, which is what ties the three copies and the .pto together.
    QString copyPath(const QString& take, int camera, const QString& ext) const
    {
        return media + '/' + take + "_reef_cam" + QString::number(camera) + ext;
    }
    QString projectPath(const QString& take) const { return media + '/' + take + "_reef_hugin.pto"; }

    // The three card tasks importing one photo each, in camera order.
    void importAll(HuginProjects& projects, const QString& take, const QString& ext, const QVariantMap& settings)
    {
        for (int camera = 1; camera <= 3; ++camera)
            projects.photoCopied(camera, copyPath(take, camera, ext), settings);
    }

private slots:
    // Runs before each test and each data row. Resetting the pointer deletes the previous
    // temporary folder with its contents, so takes may reuse a name from one row to the next
    // without meeting an older project.
    void init()
    {
        dir.reset(new QTemporaryDir);
        media = dir->filePath("DCIM/100MEDIA");
        QVERIFY(QDir().mkpath(media));
    }

    void threeFisheyeImagesOnOneLensAndAFullSphere()
    {
        // Camera 3's pictures are smaller on purpose: the images must still share one lens, and
        // each must keep its own width and height.
        const QSize sizes[3] = {{400, 300}, {400, 300}, {360, 270}};
        for (int camera = 1; camera <= 3; ++camera)
            writeJpg(copyPath("IMG_0001", camera, ".JPG"), sizes[camera - 1]);
        QVariantMap settings = rigSettings();
        settings.insert("LensFieldOfView", "185.5");
        HuginProjects projects;
        // The capture has to exist before the import, since the project is written during the last
        // photoCopied call and its messages would otherwise be missed.
        LogCapture log;
        importAll(projects, "IMG_0001", ".JPG", settings);
        const QByteArray project = readAll(projectPath("IMG_0001"));
        QVERIFY2(!project.isEmpty(), qPrintable(log.lines(QtWarningMsg).join('\n')));
        QCOMPARE(log.lines(QtInfoMsg).filter("wrote Hugin project").size(), 1);

        const auto panorama = lines(project, "p");
        QCOMPARE(panorama.size(), 1);
        QCOMPARE(panorama[0].value("f"), QString("2"));
        QCOMPARE(panorama[0].value("v"), QString("360"));
        // 2:1, as sharp as a picture's centre: 400 pixels over 185.5 degrees.
        QCOMPARE(panorama[0].value("w").toInt(), 2 * panorama[0].value("h").toInt());
        // 180 * 400 / 185.5 is 388.1, so the height is 388 and the width 776. Rounding the height
        // first and then doubling keeps the ratio exactly 2:1; rounding the width by itself could
        // miss it by a pixel.
        QCOMPARE(panorama[0].value("w").toInt(), 2 * qRound(180.0 * 400 / 185.5));

        const auto images = lines(project, "i");
        QCOMPARE(images.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto& image = images[i];
            QCOMPARE(image.value("n"), QString("\"IMG_0001_reef_cam%1.JPG\"").arg(i + 1));
            QCOMPARE(image.value("w").toInt(), sizes[i].width());
            QCOMPARE(image.value("h").toInt(), sizes[i].height());
            QCOMPARE(image.value("f"), QString("3"));
            // Only the first image states the field of view. "=0" makes the others take it from
            // image 0, which is how they come to share a lens.
            QCOMPARE(image.value("v"), i == 0 ? QString("185.5") : QString("=0"));
            // Each camera keeps its own angles and centre shift.
            const QString camera = QString("Camera%1").arg(i + 1);
            QCOMPARE(image.value("p").toDouble(), settings.value(camera + "Pitch").toDouble());
            QCOMPARE(image.value("d").toDouble(), settings.value(camera + "OffsetX").toDouble());
            QCOMPARE(image.value("e").toDouble(), settings.value(camera + "OffsetY").toDouble());
            // Yaw and roll are compared by size only, so this check leaves their sign open.
            QCOMPARE(qAbs(image.value("y").toDouble()), qAbs(settings.value(camera + "Yaw").toDouble()));
            QCOMPARE(qAbs(image.value("r").toDouble()), qAbs(settings.value(camera + "Roll").toDouble()));
            // Checked as text because -0.0 and 0.0 are equal as numbers, so the comparisons above
            // cannot tell them apart.
            QVERIFY2(!image.value("y").startsWith("-0") && !image.value("r").startsWith("-0"), qPrintable(project));
        }
        // Cameras 2 and 3 move to fit; camera 1 holds the frame.
        QStringList optimised;
        // A line with one variable turns into a short word such as "r1", while a line with two
        // would give "p,r1,1" and fail. The list below thus also fixes one variable per line and
        // their order. Image numbers count from 0, so r1 belongs to camera 2.
        for (const auto& variables : lines(project, "v"))
            optimised << variables.keys().join(',') + variables.values().join(',');
        QCOMPARE(optimised, QStringList({"v0", "r1", "p1", "y1", "r2", "p2", "y2"}));

        // Hugin's own reading: three images on one lens.
        const QString checker = QStandardPaths::findExecutable("checkpto");
        QVERIFY2(!checker.isEmpty(), "checkpto (hugin-tools) is not installed; ./dev installs it");
        QProcess check;
        check.start(checker, {projectPath("IMG_0001")});
        QVERIFY(check.waitForFinished(30000));
        const QString report = QString::fromLocal8Bit(check.readAllStandardOutput());
        QVERIFY2(report.contains("3 images") && report.contains("1 lenses"), qPrintable(report));
    }

    // The projects handed to the writer thread are all written once finishJob returns, and told with the hashes,
    // size and time of the files as they are: the job's manifest lists them without reading them again.
    void writtenLaterAndToldAsWritten()
    {
        const int takes = 40;
        for (int take = 1; take <= takes; ++take) {
            for (int camera = 1; camera <= 3; ++camera)
                writeJpg(copyPath(QString("IMG_%1").arg(take, 4, 10, QChar('0')), camera, ".JPG"), {400, 300});
        }
        HuginProjects projects;
        for (int camera = 1; camera <= 3; ++camera) {
            // Each camera hands over all 40 takes in one call, so no take is complete until the
            // third call. The sizes are left invalid, and the copies are real JPGs from which they
            // can be read.
            QVector<CopiedPhoto> copies;
            for (int take = 1; take <= takes; ++take)
                copies.append({copyPath(QString("IMG_%1").arg(take, 4, 10, QChar('0')), camera, ".JPG"), QSize()});
            projects.photosCopiedLater(camera, copies, rigSettings());
        }
        projects.finishJob(3, rigSettings());
        // Must come after finishJob, which is the point by which the writer thread's projects are
        // promised to be on disk.
        const QVector<WrittenProject> written = projects.takeWritten();
        QCOMPARE(written.size(), takes);
        for (const WrittenProject& project : written) {
            const QByteArray content = readAll(project.path);
            QVERIFY2(!content.isEmpty(), qPrintable(project.path));
            QCOMPARE(project.size, qint64(content.size()));
            Xxh64 xxh64;
            xxh64.update(content.constData(), size_t(content.size()));
            QCOMPARE(project.xxh64, xxh64.digest());
            Xxh128 xxh128;
            xxh128.update(content.constData(), size_t(content.size()));
            QVERIFY(project.xxh128 == xxh128.digest());
            // The told time is in nanoseconds and QDateTime has milliseconds, so the last six
            // digits are cut off before comparing.
            QCOMPARE(project.modified / 1000000, QFileInfo(project.path).lastModified().toMSecsSinceEpoch());
        }
        // Taking the list also empties it, so a project is told to one caller only.
        QVERIFY(projects.takeWritten().isEmpty());
    }

    void anglesInDegreesWhateverTheRadiansSwitchSays()
    {
        for (int camera = 1; camera <= 3; ++camera)
            writeJpg(copyPath("IMG_0002", camera, ".JPG"), {400, 300});
        for (int camera = 1; camera <= 3; ++camera)
            writeJpg(copyPath("IMG_0003", camera, ".JPG"), {400, 300});
        HuginProjects projects;
        importAll(projects, "IMG_0002", ".JPG", rigSettings("1", "0"));
        importAll(projects, "IMG_0003", ".JPG", rigSettings("1", "1"));
        const QByteArray degrees = readAll(projectPath("IMG_0002"));
        QVERIFY(!degrees.isEmpty());
        // The projects name their pictures, so the take's name is evened out first; after that the
        // two texts must agree byte for byte.
        QCOMPARE(QString(readAll(projectPath("IMG_0003"))).replace("IMG_0003", "IMG_0002"), QString(degrees));
        // Guards the comparison above: two projects whose angles were all zero would match without
        // showing anything about units.
        QVERIFY(lines(degrees, "i")[1].value("y").toDouble() != 0.0);
    }

    void yawsNeverSetGetTheRigsNominalOnes()
    {
        // A fresh profile: every yaw "-0", so all three cameras would face the same way.
        QVariantMap settings = rigSettings();
        for (int camera = 1; camera <= 3; ++camera)
            settings.insert(QString("Camera%1Yaw").arg(camera), "-0");
        HuginProjects projects;
        LogCapture log;
        for (const QString take : {"IMG_0010", "IMG_0011"}) {
            for (int camera = 1; camera <= 3; ++camera)
                writeJpg(copyPath(take, camera, ".JPG"), {400, 300});
            importAll(projects, take, ".JPG", settings);
            const auto images = lines(readAll(projectPath(take)), "i");
            QCOMPARE(images.size(), 3);
            for (int i = 0; i < 3; ++i) {
                const double yaw = images[i].value("y").toDouble();
                const double next = images[(i + 1) % 3].value("y").toDouble();
                // The remainder folds a difference into -180 to 180, so going from 120 to -120, a
                // step of -240, counts as 120. Either direction round the rig is accepted, but not
                // a mixture: the three steps must add up to a whole number of turns, which 120 +
                // 120 - 120 does not.
                QCOMPARE(std::remainder(next - yaw, 360.0) == 120.0 || std::remainder(next - yaw, 360.0) == -120.0,
                         true);
                // The rest of the geometry is still the settings'.
                QCOMPARE(images[i].value("p").toDouble(),
                         settings.value(QString("Camera%1Pitch").arg(i + 1)).toDouble());
            }
        }
        // The whole list is compared, so two takes with the same fault must give a single warning
        // from one HuginProjects.
        QCOMPARE(log.lines(QtWarningMsg), QStringList{"Camera angles are not set: all three cameras face the same way. "
                                                      "The Hugin projects place them 120 degrees apart until they are "
                                                      "set."});
    }

    void jpgAndDngPairGivesOneProjectOfTheJpgs()
    {
        for (int camera = 1; camera <= 3; ++camera) {
            writeDng(copyPath("IMG_0004", camera, ".DNG"), {640, 480});
            writeJpg(copyPath("IMG_0004", camera, ".JPG"), {400, 300});
        }
        HuginProjects projects;
        LogCapture log;
        // Cards list the raw picture first; its project must wait for the JPG.
        importAll(projects, "IMG_0004", ".DNG", rigSettings());
        QVERIFY(!QFileInfo::exists(projectPath("IMG_0004")));
        importAll(projects, "IMG_0004", ".JPG", rigSettings());
        projects.finishJob(3, rigSettings());
        const auto images = lines(readAll(projectPath("IMG_0004")), "i");
        QCOMPARE(images.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(images[i].value("n"), QString("\"IMG_0004_reef_cam%1.JPG\"").arg(i + 1));
        // finishJob has run by now, so this also shows that the waiting raw pictures did not lead
        // to a second project.
        QCOMPARE(QDir(media).entryList({"*.pto"}), QStringList{"IMG_0004_reef_hugin.pto"});
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
    }

    // Cards that name their pictures in lower case get their projects as well, of the copies as they are named.
    void lowerCaseExtensions_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpg") << ".jpg";
        QTest::newRow("jpeg") << ".jpeg";
        QTest::newRow("dng") << ".dng";
    }
    void lowerCaseExtensions()
    {
        QFETCH(QString, ext);
        for (int camera = 1; camera <= 3; ++camera) {
            if (ext == ".dng")
                writeDng(copyPath("img_0006", camera, ext), {640, 480});
            else
                writeJpg(copyPath("img_0006", camera, ext), {400, 300});
        }
        HuginProjects projects;
        importAll(projects, "img_0006", ext, rigSettings());
        // Needed for the dng row, whose project waits for the job's end. In the other rows it
        // finds the take already complete.
        projects.finishJob(3, rigSettings());
        const auto images = lines(readAll(projectPath("img_0006")), "i");
        QCOMPARE(images.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(images[i].value("n"), QString("\"img_0006_reef_cam%1%2\"").arg(i + 1).arg(ext));
    }

    void dngOnlyTakeGetsItsProjectAtTheJobsEnd()
    {
        for (int camera = 1; camera <= 3; ++camera)
            writeDng(copyPath("IMG_0005", camera, ".DNG"), {640, 480});
        HuginProjects projects;
        importAll(projects, "IMG_0005", ".DNG", rigSettings());
        QVERIFY(!QFileInfo::exists(projectPath("IMG_0005")));
        projects.finishJob(2, rigSettings());
        const auto images = lines(readAll(projectPath("IMG_0005")), "i");
        QCOMPARE(images.size(), 3);
        // The main image's size, not the preview's.
        QCOMPARE(images[2].value("n"), QString("\"IMG_0005_reef_cam3.DNG\""));
        QCOMPARE(images[2].value("w"), QString("640"));
        QCOMPARE(images[2].value("h"), QString("480"));
    }

    void takesWithoutAProject_data()
    {
        // The fault picks what the test sets up wrongly, by exact text, so a new row needs a
        // matching branch in the test body. The second column is a fragment the warning must
        // contain.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("a card without the take") << "no camera 2"
                                                 << "no picture from camera 2";
        QTest::newRow("shot by one camera") << "only camera 3"
                                            << "no picture from cameras 1 and 2";
        QTest::newRow("one camera raw only") << "camera 1 DNG"
                                             << "neither all JPG nor all DNG";
        QTest::newRow("picture unreadable") << "camera 3 garbage"
                                            << "could not read the size of";
        QTest::newRow("lens setting no number") << "fov wide"
                                                << "LensFieldOfView is not a number";
        QTest::newRow("angle setting no number") << "yaw 12,5"
                                                 << "Camera2Yaw is not a number: \"12,5\"";
        QTest::newRow("quote in a name") << "quote"
                                         << "cannot be written into a Hugin project";
    }

    void takesWithoutAProject()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        const QString project = fault == "quote" ? QStringLiteral("say \"cheese\"") : QStringLiteral("reef");
        // Used in place of copyPath because the project's part of the name varies here: the quote
        // row needs quotation marks inside the file name.
        const auto copy = [&](int camera, const QString& ext) {
            return media + "/IMG_0006_" + project + "_cam" + QString::number(camera) + ext;
        };
        for (int camera = 1; camera <= 3; ++camera) {
            if ((fault == "no camera 2" && camera == 2) || (fault == "only camera 3" && camera != 3))
                continue;
            if (fault == "camera 1 DNG" && camera == 1)
                writeDng(copy(camera, ".DNG"), {640, 480});
            else if (fault == "camera 3 garbage" && camera == 3)
                QVERIFY(writeAll(copy(camera, ".JPG"), "not a picture"));
            else
                writeJpg(copy(camera, ".JPG"), {400, 300});
        }
        QVariantMap settings = rigSettings();
        if (fault == "fov wide")
            settings.insert("LensFieldOfView", "wide");
        if (fault == "yaw 12,5")
            settings.insert("Camera2Yaw", "12,5");
        // Taken after the pictures are in place and before the import, so a project or a
        // half-written temporary file would show up as a difference.
        const QStringList before = visibleFiles(media);

        HuginProjects projects;
        LogCapture log;
        for (int camera = 1; camera <= 3; ++camera) {
            const QString ext = QFileInfo::exists(copy(camera, ".DNG")) ? ".DNG" : ".JPG";
            if (QFileInfo::exists(copy(camera, ext)))
                projects.photoCopied(camera, copy(camera, ext), settings);
        }
        // Missing cameras can be judged only now, since until the job ends another card might
        // still deliver its picture.
        projects.finishJob(3, settings);
        QCOMPARE(visibleFiles(media), before);
        const QStringList warnings = log.lines(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith("No Hugin project for IMG_0006_" + project + ": "), qPrintable(warnings[0]));
        QVERIFY2(warnings[0].contains(why), qPrintable(warnings[0]));
        // Told once: the next job does not repeat it.
        projects.finishJob(1, settings);
        QCOMPARE(log.lines(QtWarningMsg).size(), 1);
    }

    void existingProjectIsNeverReplaced()
    {
        for (int camera = 1; camera <= 3; ++camera)
            writeJpg(copyPath("IMG_0007", camera, ".JPG"), {400, 300});
        // Put there before the import, so both chances to write, the third camera's report and the
        // end of the job, meet an existing file.
        QVERIFY(writeAll(projectPath("IMG_0007"), "# edited by hand\n"));
        HuginProjects projects;
        importAll(projects, "IMG_0007", ".JPG", rigSettings());
        projects.finishJob(3, rigSettings());
        QCOMPARE(readAll(projectPath("IMG_0007")), QByteArray("# edited by hand\n"));
    }

    // The sizes the copy job read from the pictures' first bytes are taken as they are: the copies are not read again.
    void sizesReadWhileCopyingAreTaken()
    {
        // The content is no image at all, so any attempt to read a size from it could not give the
        // dimensions expected below.
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY(writeAll(copyPath("IMG_0020", camera, ".JPG"), "not read"));
        HuginProjects projects;
        LogCapture log;
        // Heights run 3001, 3002, 3003, so a size given to the wrong camera would be noticed.
        for (int camera = 1; camera <= 3; ++camera)
            projects.photosCopied(camera, {{copyPath("IMG_0020", camera, ".JPG"), QSize(4000, 3000 + camera)}},
                                  rigSettings());
        const auto images = lines(readAll(projectPath("IMG_0020")), "i");
        QCOMPARE(images.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(images[i].value("w"), QString("4000"));
            QCOMPARE(images[i].value("h"), QString::number(3001 + i));
        }
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
    }

    void threeCardTasksOneProjectPerTake()
    {
        const int takes = 60;
        std::vector<QString> names;
        names.reserve(takes);
        for (int take = 0; take < takes; ++take)
            names.push_back(QStringLiteral("IMG_%1").arg(take + 100, 4, 10, QLatin1Char('0')));
        // The pictures are made beforehand; the tasks only publish them, as a copy job does.
        QTemporaryDir staging;
        for (int camera = 1; camera <= 3; ++camera)
            writeJpg(staging.filePath(QString("cam%1.JPG").arg(camera)), {400, 300});

        HuginProjects projects;
        LogCapture log;
        const QVariantMap settings = rigSettings();
        std::atomic<int> ready{0};
        std::vector<std::thread> cards;
        for (int camera = 1; camera <= 3; ++camera) {
            // The camera number is captured by value because the loop variable changes while the
            // threads run. The rest is shared by reference and outlives them, as they are joined
            // further down.
            cards.emplace_back([&, camera] {
                ++ready;
                // Holds each thread until all three have started, so that their reports really
                // overlap instead of one card finishing before the next begins.
                while (ready < 3)
                    std::this_thread::yield();
                // Each card tells its copies in batches of its own size, as its batches are named.
                const int batch = camera == 1 ? 1 : camera == 2 ? 7 : 16;
                QVector<CopiedPhoto> named;
                for (const QString& take : names) {
                    // The copy has to be in place before it is reported, because the report that
                    // completes a take reads the pictures of all three cameras.
                    QFile::copy(staging.filePath(QString("cam%1.JPG").arg(camera)), copyPath(take, camera, ".JPG"));
                    named.append({copyPath(take, camera, ".JPG"), QSize()});
                    // The second condition sends the remainder: 60 takes in batches of 7 leave 4
                    // over, and in batches of 16 leave 12. It relies on the names being unique.
                    if (named.size() == batch || take == names.back()) {
                        projects.photosCopied(camera, named, settings);
                        named.clear();
                    }
                }
            });
        }
        // Joined before the first check, because a failing check returns from the test, and
        // destroying a thread that is still joinable ends the program.
        for (std::thread& card : cards)
            card.join();

        // Whichever task came last to a take wrote its project, once; nothing waits for the job's end.
        QStringList wanted;
        for (const QString& take : names) {
            wanted << take + "_reef_hugin.pto";
            for (int camera = 1; camera <= 3; ++camera)
                wanted << take + "_reef_cam" + QString::number(camera) + ".JPG";
            QCOMPARE(lines(readAll(projectPath(take)), "i").size(), 3);
        }
        wanted.sort();
        // Compares the full listing of 60 * 4 = 240 files, so a missing copy, an extra project or
        // a leftover hidden file fails alike.
        QCOMPARE(visibleFiles(media), wanted);
        QCOMPARE(log.lines(QtInfoMsg).filter("wrote Hugin project").size(), takes);
        // The job's end must add nothing: the count of written projects stays at 60.
        projects.finishJob(3, settings);
        QCOMPARE(log.lines(QtInfoMsg).filter("wrote Hugin project").size(), takes);
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
    }
};

// A core application is enough, since QImage reads and writes files without a window system. The
// include that follows is needed because a class with Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestHuginProject)
#include "tst_huginproject.moc"
