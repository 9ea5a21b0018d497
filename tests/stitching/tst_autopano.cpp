/*
 * Runs Autopano::createKava and createPano on template files and checks the XML projects they
 * write, what they leave in the templates folder and the messages they log. Before a test or data
 * row, init builds a temporary tree with folders for templates, media and chosen templates, and
 * points the global templatesPath into it. The test then puts a template in place, calls a
 * generator with a take's base path, a project name and settings, and reads the results back from
 * disk. The media files themselves are never created, so a listing of the media folder shows just
 * what the generators wrote.
 */
#include "autopano.h"
#include "paths.h"
#include "stitchingtest.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stitchingtest;

namespace {
// Written projects open with these exact bytes, whatever the template declared. The templates here
// spell their declaration with double quotes, so a file that starts like this was written anew and
// not copied from the template.
const QString declaration = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>");

// The text in UTF-16LE or UTF-16BE, with or without its byte-order mark.
QByteArray encoded(const QString& text, const QString& encoding, bool byteOrderMark)
{
    // fromUnicode writes a byte-order mark unless the state carries IgnoreHeader. A "<" becomes 3c
    // 00 in UTF-16LE, and ff fe 3c 00 with the mark.
    QTextCodec::ConverterState state(byteOrderMark ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(encoding.toLatin1())->fromUnicode(text.constData(), text.size(), &state);
}
} // namespace

// QtTest calls a function ending in _data once, before init has run for its first row. The rows
// therefore hold fixture names and relative paths, and the test bodies turn them into paths below
// root.
class TestAutopano : public QObject {
    Q_OBJECT

private:
    // The tree of the current test or row. Replacing the pointer deletes the previous
    // QTemporaryDir and with it the files on disk, so a path built from it must not be kept from
    // one row to the next.
    QScopedPointer<QTemporaryDir> root;
    QString path(const QString& relative) const { return root->filePath(relative); }
    QString templates() const { return path(QStringLiteral("templates")); }
    QString media() const { return path(QStringLiteral("dest/DCIM/100MEDIA")); }

    // A template the user picked elsewhere, so that the first project also lands in the templates folder.
    QString chosen(const QString& fixtureName)
    {
        QString target = path(QStringLiteral("chosen/") + fixtureName);
        // QFile::copy does not replace an existing file, so a test that wants other contents under
        // the same name removes the first copy itself.
        QFile::copy(fixture(fixtureName), target);
        return target;
    }

    // Lets one test body cover both generators: "kava" makes a video project, any other word a
    // photo project. The generators' return value is dropped here; unusableTemplateWritesNothing
    // needs it and calls them directly.
    static void generate(const QString& generator, int card, const QString& templatePath, const QString& basePath,
                         const QString& projectName, const QVariantMap& settings)
    {
        if (generator == QLatin1String("kava"))
            Autopano::createKava(card, templatePath, basePath, projectName, settings);
        else
            Autopano::createPano(card, templatePath, basePath, projectName, settings);
    }

    // Every file below folder, hidden ones included, relative to it.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList files;
        const QDir dir(folder);
        // Hidden and System also bring up leftovers such as a temporary file with a leading dot or
        // a pipe. Folders are not listed, so a tree of empty folders gives an empty list.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << dir.relativeFilePath(it.next());
        // The iterator promises no order, and the tests compare whole lists.
        files.sort();
        return files;
    }

private slots:
    // QtTest calls this before each test and each data row. Rows share take names such as
    // CLIP0001, and a take that already has its project is left alone, so without a new tree the
    // later rows would find the files of the first.
    void init()
    {
        root.reset(new QTemporaryDir);
        for (const QString& folder : {templates(), media(), path("chosen")})
            QVERIFY(QDir().mkpath(folder));
        clearPathCaches();
        // This global outlives the test and would still name a folder of the deleted tree, so it
        // is set again for the new one.
        templatesPath = templates();
    }

    void videoProjectMatchesGolden()
    {
        // The template lies outside the templates folder, which is what makes createKava put a
        // copy there. chosenTemplateFromTheTemplatesFolder covers the other case.
        const QString templatePath = chosen("reef rig.kava");
        LogCapture log;
        Autopano::createKava(2, templatePath, media() + "/CLIP0007.MOV", "reef", rigSettings());

        const QString project = media() + "/CLIP0007_reef_autopano.kava";
        const QByteArray written = readAll(project);
        // firstDifference gives an empty string for equal contents, so a failure prints its short
        // answer and not two whole projects.
        QCOMPARE(firstDifference(written, readAll(expected("CLIP0007_reef_autopano.kava"))), QString());
        QVERIFY(written.startsWith(declaration.toUtf8() + '\n'));

        // The first project of a template new to the folder becomes the templates copy; its pano the pano template.
        QCOMPARE(readAll(templates() + "/reef rig.kava"), written);
        const QByteArray panoTemplate = readAll(templates() + "/reef rig.pano");
        QVERIFY(panoTemplate.startsWith(declaration.toUtf8() + '\n'));
        QCOMPARE(firstDifference(panoTemplate, readAll(expected("reef rig.pano"))), QString());

        // The messages follow the order of the work: the project, its copy in the templates
        // folder, then the pano template. The total checked next takes in other kinds of message
        // too, so an extra warning would fail the test.
        QCOMPARE(log.lines(QtInfoMsg), QStringList({"Card 2: wrote template file " + project + ".",
                                                    "Card 2: copied template file " + templates() + "/reef rig.kava.",
                                                    "Card 2: wrote template file " + templates() + "/reef rig.pano."}));
        QCOMPARE(log.count(), 3);
        // Exact listings also show that no temporary file stays behind.
        QCOMPARE(filesBelow(templates()), QStringList({"reef rig.kava", "reef rig.pano"}));
        QCOMPARE(filesBelow(media()), QStringList{"CLIP0007_reef_autopano.kava"});
    }

    void photoProjectMatchesGolden()
    {
        LogCapture log;
        Autopano::createPano(1, chosen("reef rig.kava"), media() + "/IMG_0002.DNG", "wreck", rigSettings());

        // A photo project keeps the take's extension in its name, here .DNG before .pano, where a
        // video project drops it.
        const QString project = media() + "/IMG_0002_wreck_giga.DNG.pano";
        const QByteArray written = readAll(project);
        QVERIFY(written.startsWith(declaration.toUtf8() + '\n'));
        QCOMPARE(firstDifference(written, readAll(expected("IMG_0002_wreck_giga.DNG.pano"))), QString());
        QCOMPARE(log.lines(QtInfoMsg), QStringList{"Card 1: wrote template file " + project + "."});
        QCOMPARE(log.count(), 1);
        QCOMPARE(filesBelow(templates()), QStringList()); // photo projects feed no catalogue
    }

    // Names are built from the base's stem, its extension and the project name. CLIP0007-1.MOV
    // with "reef" gives the project CLIP0007-1_reef_autopano.kava, the first camera's copy
    // CLIP0007-1_reef_cam1.MOV and the output CLIP0007-1_rendered.kava, which leaves the project
    // name out. With an empty project name its underscore goes as well: CLIP0007_cam1.MOV.
    void projectNames_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("camera"); // %1: camera number
        // Empty in the photo rows, where the test does not look at it.
        QTest::addColumn<QString>("output");

        QTest::newRow("video, no project name") << "kava"
                                                << "DCIM/100MEDIA/CLIP0007.MOV"
                                                << ""
                                                << "DCIM/100MEDIA/CLIP0007_autopano.kava"
                                                << "CLIP0007_cam%1.MOV"
                                                << "CLIP0007_rendered.kava";
        // The "-1" belongs to the stem and stays in front of the project name. Without it this
        // take would share its project with CLIP0007.MOV.
        QTest::newRow("video, numbered take") << "kava"
                                              << "DCIM/100MEDIA/CLIP0007-1.MOV"
                                              << "reef"
                                              << "DCIM/100MEDIA/CLIP0007-1_reef_autopano.kava"
                                              << "CLIP0007-1_reef_cam%1.MOV"
                                              << "CLIP0007-1_rendered.kava";
        // Just the last extension of the file name is cut. Taking out ".MOV" wherever it occurs
        // would also damage the folder TRIP.MOV and the stem CLIP.MOV0007.
        QTest::newRow("video, .MOV in a folder name") << "kava"
                                                      << "DCIM/TRIP.MOV/CLIP.MOV0007.MOV"
                                                      << "reef"
                                                      << "DCIM/TRIP.MOV/CLIP.MOV0007_reef_autopano.kava"
                                                      << "CLIP.MOV0007_reef_cam%1.MOV"
                                                      << "CLIP.MOV0007_rendered.kava";
        QTest::newRow("video, accented project name") << "kava"
                                                      << "DCIM/100MEDIA/CLIP0007.MOV"
                                                      << "Récif nord"
                                                      << "DCIM/100MEDIA/CLIP0007_Récif nord_autopano.kava"
                                                      << "CLIP0007_Récif nord_cam%1.MOV"
                                                      << "CLIP0007_rendered.kava";
        QTest::newRow("photo, JPG, no project name") << "pano"
                                                     << "DCIM/100MEDIA/IMG_0002.JPG"
                                                     << ""
                                                     << "DCIM/100MEDIA/IMG_0002_giga.JPG.pano"
                                                     << "IMG_0002_cam%1.JPG"
                                                     << "";
        QTest::newRow("photo, numbered DNG") << "pano"
                                             << "DCIM/100MEDIA/IMG_0002-1.DNG"
                                             << "wreck"
                                             << "DCIM/100MEDIA/IMG_0002-1_wreck_giga.DNG.pano"
                                             << "IMG_0002-1_wreck_cam%1.DNG"
                                             << "";
        // The folder says DNG while the take is a JPG: the extension must come from the file name
        // and not from elsewhere in the path.
        QTest::newRow("photo, .DNG in a folder name") << "pano"
                                                      << "DCIM/RAW.DNG/IMG_0002.JPG"
                                                      << "wreck"
                                                      << "DCIM/RAW.DNG/IMG_0002_wreck_giga.JPG.pano"
                                                      << "IMG_0002_wreck_cam%1.JPG"
                                                      << "";
        // The take's own extension, in the card's case, names its copies.
        QTest::newRow("video, lower-case extension") << "kava"
                                                     << "DCIM/100MEDIA/clip0008.mov"
                                                     << ""
                                                     << "DCIM/100MEDIA/clip0008_autopano.kava"
                                                     << "clip0008_cam%1.mov"
                                                     << "clip0008_rendered.kava";
        QTest::newRow("video, MP4") << "kava"
                                    << "DCIM/100GOPRO/GOPR0010.MP4"
                                    << "reef"
                                    << "DCIM/100GOPRO/GOPR0010_reef_autopano.kava"
                                    << "GOPR0010_reef_cam%1.MP4"
                                    << "GOPR0010_rendered.kava";
        // A base without an extension never names the project after the media file itself.
        QTest::newRow("no extension") << "kava"
                                      << "DCIM/100MEDIA/clip0008"
                                      << ""
                                      << "DCIM/100MEDIA/clip0008_autopano.kava"
                                      << "clip0008_cam%1"
                                      << "clip0008_rendered.kava";
    }

    void projectNames()
    {
        QFETCH(QString, generator);
        QFETCH(QString, base);
        QFETCH(QString, projectName);
        QFETCH(QString, project);
        QFETCH(QString, camera);
        QFETCH(QString, output);
        const QString dest = path("dest");
        // Some rows use folders other than media(), and the generators do not create a folder that
        // is missing, as missingDestinationFolder shows.
        QVERIFY(QDir().mkpath(QFileInfo(dest + '/' + base).absolutePath()));

        generate(generator, 3, chosen("reef rig.kava"), dest + '/' + base, projectName, rigSettings());

        // The project must be the one file in all of dest, beside the take and under the row's
        // name.
        QCOMPARE(filesBelow(dest), QStringList{project});
        const QByteArray xml = readAll(dest + '/' + project);
        QStringList cameras;
        // The template has three cameras, so "CLIP0007_cam%1.MOV" turns into the names for cam1,
        // cam2 and cam3, in the order of the document.
        for (int n = 1; n <= 3; ++n)
            cameras << camera.arg(n);
        if (generator == "kava") {
            // A video project names the camera files in three sections. Each is read by itself, so
            // that a section left with the template's names is reported.
            for (const char* section : {"videos", "stabilization", "exposure"})
                QCOMPARE(attributeValues(xml, "video", "file", section), cameras);
            // In a video project the def elements name a .jpg after the whole video file name, as
            // in CLIP0007_cam1.MOV.jpg. The reference changes the list in place, so the comparison
            // after this block serves both generators.
            for (QString& name : cameras)
                name += ".jpg";
            QCOMPARE(attributeValues(xml, "output", "file"), QStringList{output});
        }
        QCOMPARE(attributeValues(xml, "def", "filename"), cameras);
    }

    void rawAndCompressedShotsGetTheirOwnProjects()
    {
        const QString templatePath = chosen("reef rig.kava");
        Autopano::createPano(1, templatePath, media() + "/IMG_0002.DNG", "wreck", rigSettings());
        Autopano::createPano(1, templatePath, media() + "/IMG_0002.JPG", "wreck", rigSettings());
        // Both calls have the same number and project name. The second is still not taken for a
        // repeat, because the extension is part of the project's file name.
        QCOMPARE(filesBelow(media()), QStringList({"IMG_0002_wreck_giga.DNG.pano", "IMG_0002_wreck_giga.JPG.pano"}));
        QCOMPARE(attributeValues(readAll(media() + "/IMG_0002_wreck_giga.JPG.pano"), "def", "filename"),
                 QStringList({"IMG_0002_wreck_cam1.JPG", "IMG_0002_wreck_cam2.JPG", "IMG_0002_wreck_cam3.JPG"}));
    }

    // The template decides how many cameras a project has, while the take's names and the settings
    // reach the first three. The fourth camera of "survey four" keeps what the template holds:
    // GP010004.MOV, its picture GP010004.MOV.jpg and the yaw 180.
    void templateShapes_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QStringList>("videos");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("yaws");

        const QStringList two{"CLIP0001_cam1.MOV", "CLIP0001_cam2.MOV"};
        const QStringList four{"CLIP0001_cam1.MOV", "CLIP0001_cam2.MOV", "CLIP0001_cam3.MOV", "GP010004.MOV"};
        QTest::newRow("video, two cameras")
            << "kava"
            << "dome two.kava" << two << QStringList{"CLIP0001_cam1.MOV.jpg", "CLIP0001_cam2.MOV.jpg"}
            << QStringList{"-0", "120"};
        QTest::newRow("video, four cameras") << "kava"
                                             << "survey four.kava" << four
                                             << QStringList{"CLIP0001_cam1.MOV.jpg", "CLIP0001_cam2.MOV.jpg",
                                                            "CLIP0001_cam3.MOV.jpg", "GP010004.MOV.jpg"}
                                             << QStringList{"-0", "120", "-120", "180"};
        // Without a pano section there are no pictures to name and no angles to fill in, yet
        // createKava still writes the project. createPano refuses the same template, as
        // unusableTemplateWritesNothing checks.
        QTest::newRow("video, no pano") << "kava"
                                        << "quick nopano.kava"
                                        << QStringList{"CLIP0001_cam1.MOV", "CLIP0001_cam2.MOV", "CLIP0001_cam3.MOV"}
                                        << QStringList() << QStringList();
        QTest::newRow("photo, two cameras")
            << "pano"
            << "dome two.kava" << QStringList() << QStringList{"IMG_0001_cam1.JPG", "IMG_0001_cam2.JPG"}
            << QStringList{"-0", "120"};
        // The fourth name is the one from the template, so it ends in .MOV.jpg even in a photo
        // project.
        QTest::newRow("photo, four cameras")
            << "pano"
            << "survey four.kava" << QStringList()
            << QStringList{"IMG_0001_cam1.JPG", "IMG_0001_cam2.JPG", "IMG_0001_cam3.JPG", "GP010004.MOV.jpg"}
            << QStringList{"-0", "120", "-120", "180"};
    }

    void templateShapes()
    {
        QFETCH(QString, generator);
        QFETCH(QString, templateName);
        QFETCH(QStringList, videos);
        QFETCH(QStringList, images);
        QFETCH(QStringList, yaws);
        const bool video = generator == "kava";
        const QString base = media() + (video ? "/CLIP0001.MOV" : "/IMG_0001.JPG");
        LogCapture log;
        generate(generator, 1, chosen(templateName), base, "", rigSettings());

        const QString project = media() + (video ? "/CLIP0001_autopano.kava" : "/IMG_0001_giga.JPG.pano");
        const QByteArray xml = readAll(project);
        // None of these shapes is an error: two or four cameras, or a video template without a
        // pano section, must pass without a warning.
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        if (video) {
            QCOMPARE(attributeValues(xml, "video", "file", "videos"), videos);
            QCOMPARE(attributeValues(xml, "video", "file", "stabilization"), videos);
            QCOMPARE(attributeValues(xml, "output", "file"), QStringList{"CLIP0001_rendered.kava"});
            QCOMPARE(attributeValues(xml, "encodingrules", "vbitrate"), QStringList{"100000000"});
        }
        QCOMPARE(attributeValues(xml, "def", "filename"), images);
        QCOMPARE(attributeValues(xml, "camera", "yaw"), yaws);
        // Thumbnail and match elements must not reach the project; where no such element exists,
        // attributeValues gives an empty list.
        QCOMPARE(attributeValues(xml, "thumbnail", "width"), QStringList());
        QCOMPARE(attributeValues(xml, "match", "a"), QStringList());
        if (images.isEmpty()) // the video's project still leaves a pano template, of the declaration only
            QCOMPARE(readAll(templates() + "/quick nopano.pano"), declaration.toUtf8() + '\n');
    }

    // Templates in UTF-16, as some editors save them, are used like UTF-8 ones.
    void utf16TemplatesAreUsed_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("byteOrderMark");
        QTest::newRow("little-endian with byte-order mark") << "UTF-16LE" << true;
        QTest::newRow("little-endian") << "UTF-16LE" << false;
        QTest::newRow("big-endian with byte-order mark") << "UTF-16BE" << true;
        QTest::newRow("big-endian") << "UTF-16BE" << false;
    }

    void utf16TemplatesAreUsed()
    {
        QFETCH(QString, encoding);
        QFETCH(bool, byteOrderMark);
        QString text = QString::fromUtf8(readAll(fixture("reef rig.kava")));
        // The encoding has to leave the declaration, which would otherwise still claim UTF-8 once
        // the text has been turned into UTF-16.
        text.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\"?>");
        const QByteArray bytes = encoded(text, encoding, byteOrderMark);
        // This checks the test's own input. Without the mark the bytes start with the "<" of the
        // text, 3c 00 or 00 3c, and the reader has nothing but such bytes to tell the encoding by.
        QCOMPARE(bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"), byteOrderMark);
        QVERIFY(writeAll(path("chosen/wide.kava"), bytes));
        LogCapture log;
        Autopano::createKava(1, path("chosen/wide.kava"), media() + "/CLIP0001.MOV", "reef", rigSettings());

        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        const QByteArray written = readAll(media() + "/CLIP0001_reef_autopano.kava");
        QVERIFY(written.startsWith(declaration.toUtf8()));
        QCOMPARE(attributeValues(written, "video", "file", "videos"),
                 QStringList({"CLIP0001_reef_cam1.MOV", "CLIP0001_reef_cam2.MOV", "CLIP0001_reef_cam3.MOV"}));
        // The very project the UTF-8 original gives.
        QVERIFY(QDir().mkpath(path("utf8")));
        // The clip has the same name in another folder, so the projects can differ through the
        // template's encoding alone.
        Autopano::createKava(1, fixture("reef rig.kava"), path("utf8/CLIP0001.MOV"), "reef", rigSettings());
        QCOMPARE(firstDifference(written, readAll(path("utf8/CLIP0001_reef_autopano.kava"))), QString());
    }

    // One switch says whether the settings replace the template's angles, the other whether they
    // are turned into radians. The rows look at one value of a kind: the yaw of camera 1, and the
    // roll and x offset of camera 2.
    void angles_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("overwrite"); // null: the key is missing
        QTest::addColumn<QString>("radians");
        QTest::addColumn<QString>("yaw1");
        QTest::addColumn<QString>("roll2");
        QTest::addColumn<QString>("offsetX2");

        // The string form is QVariant's, whatever digits this Qt gives a float.
        const QString radianRoll = QVariant(-1.5707964f).toString();
        // As a float, -90 degrees are -1.5707964 radians. The yaw entered as "-0" keeps its sign
        // through the conversion, hence -0.0f and not 0.
        const QString radianZero = QVariant(-0.0f).toString();
        for (const char* generator : {"kava", "pano"}) {
            const QString g = QLatin1String(generator);
            QTest::addRow("%s, template angles kept", generator) << g << "0"
                                                                 << "0"
                                                                 << "1.25"
                                                                 << "-90.5"
                                                                 << "-21";
            // A missing key counts as switched off, and then the radians switch has no effect: the
            // roll stays at the template's -90.5.
            QTest::addRow("%s, no switch keeps template angles", generator) << g << QString() << "1"
                                                                            << "1.25"
                                                                            << "-90.5"
                                                                            << "-21";
            // Degrees go in as the text that was entered, so "-0" is not tidied into "0".
            QTest::addRow("%s, degrees as entered", generator) << g << "1"
                                                               << "0"
                                                               << "-0"
                                                               << "-90"
                                                               << "-21.5";
            // The word "true" switches on just like "1". The roll is converted, but the offset
            // stays at -21.5 as in the row for degrees, since it is not an angle.
            QTest::addRow("%s, radians", generator) << g << "true"
                                                    << "1" << radianZero << radianRoll << "-21.5";
        }
    }

    void angles()
    {
        QFETCH(QString, generator);
        QFETCH(QString, overwrite);
        QFETCH(QString, radians);
        QFETCH(QString, yaw1);
        QFETCH(QString, roll2);
        QFETCH(QString, offsetX2);
        const bool video = generator == "kava";
        generate(generator, 1, chosen("reef rig.kava"), media() + (video ? "/CLIP0001.MOV" : "/IMG_0001.JPG"), "",
                 rigSettings(overwrite, radians));
        const QByteArray xml = readAll(media() + (video ? "/CLIP0001_autopano.kava" : "/IMG_0001_giga.JPG.pano"));

        // Cameras count from 1 and lists from 0, so value(0) is camera 1. Past the end value gives
        // an empty string, so a project without cameras fails the comparison and does not crash
        // the test.
        QCOMPARE(attributeValues(xml, "camera", "yaw").value(0), yaw1);
        QCOMPARE(attributeValues(xml, "camera", "roll").value(1), roll2);
        QCOMPARE(attributeValues(xml, "camera", "offset_x").value(1), offsetX2);
        // The text read back must give the same float. This pins down the number itself, where the
        // row holds just Qt's spelling of it.
        if (radians == "1" && overwrite == "true")
            QCOMPARE(roll2.toFloat(), -1.5707964f);
        // Names and removals do not depend on the angles.
        QCOMPARE(attributeValues(xml, "def", "filename").value(2),
                 QString(video ? "CLIP0001_cam3.MOV.jpg" : "IMG_0001_cam3.JPG"));
        QCOMPARE(attributeValues(xml, "thumbnail", "width", "pano"), QStringList());
        QCOMPARE(attributeValues(xml, "match", "a", "pano"), QStringList());
        // The focal lengths are the same in all rows: neither switch may touch them.
        QCOMPARE(attributeValues(xml, "camera", "focal"), QStringList({"8.21", "8.19", "8.2"}));
    }

    void secondCallForTheTakeDoesNothing_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::newRow("video") << "kava";
        QTest::newRow("photo") << "pano";
    }

    void secondCallForTheTakeDoesNothing()
    {
        QFETCH(QString, generator);
        const QString templatePath = chosen("reef rig.kava");
        const QString base = media() + (generator == "kava" ? "/CLIP0007.MOV" : "/IMG_0002.DNG");
        generate(generator, 1, templatePath, base, "reef", rigSettings());
        const QStringList before = filesBelow(root->path());
        QByteArray contents;
        // The bytes of the whole tree are joined in sorted order, so a change to a project, a
        // template or a copy shows in one comparison.
        for (const QString& file : before)
            contents += readAll(path(file));

        // Another card, a changed template and other settings: the take keeps its first project.
        QVERIFY(QFile::remove(templatePath));
        QVERIFY(QFile::copy(fixture("dome two.kava"), templatePath));
        // The test has changed one file itself, the chosen template, so the expected bytes get the
        // same change. The copy in the templates folder is a written project whose bytes differ
        // from the fixture, and the replacement passes it by.
        contents.replace(readAll(fixture("reef rig.kava")), readAll(fixture("dome two.kava")));
        LogCapture log;
        generate(generator, 2, templatePath, base, "reef", rigSettings("1", "1"));
        // A repeated take is no error and is not even logged.
        QCOMPARE(log.count(), 0);
        QCOMPARE(filesBelow(root->path()), before);
        QByteArray after;
        for (const QString& file : before)
            after += readAll(path(file));
        QCOMPARE(after, contents);
    }

    void everyTakeSeesTheTemplateAndSettingsOfItsCall()
    {
        // All four calls use this one path. The roll of camera 2 goes from -90 to -80 when the
        // settings change, a fourth camera appears when the file is replaced, and the template's
        // own angles return when the overwrite switch goes to 0.
        const QString templatePath = chosen("reef rig.kava");
        QVariantMap settings = rigSettings();
        Autopano::createKava(1, templatePath, media() + "/CLIP0001.MOV", "", settings);
        settings.insert("Camera2Roll", "-80");
        Autopano::createPano(1, templatePath, media() + "/IMG_0001.JPG", "", settings);
        // The path stays the same while the contents change, so a cache that looked at the path
        // alone would still give three cameras.
        QVERIFY(QFile::remove(templatePath));
        QVERIFY(QFile::copy(fixture("survey four.kava"), templatePath));
        Autopano::createKava(1, templatePath, media() + "/CLIP0002.MOV", "", settings);
        settings.insert("OverwriteAngles", "0");
        Autopano::createKava(1, templatePath, media() + "/CLIP0003.MOV", "", settings);

        QCOMPARE(attributeValues(readAll(media() + "/CLIP0001_autopano.kava"), "camera", "roll"),
                 QStringList({"-90", "-90", "-89"}));
        QCOMPARE(attributeValues(readAll(media() + "/IMG_0001_giga.JPG.pano"), "camera", "roll"),
                 QStringList({"-90", "-80", "-89"}));
        QCOMPARE(attributeValues(readAll(media() + "/CLIP0002_autopano.kava"), "camera", "roll"),
                 QStringList({"-90", "-80", "-89", "0"}));
        QCOMPARE(attributeValues(readAll(media() + "/CLIP0003_autopano.kava"), "camera", "roll"),
                 QStringList({"-88.75", "-90.5", "-89.5", "0"}));
    }

    void valuesAreEscapedAndEntitiesOfAPlainTemplateExpanded()
    {
        // The literal is split after \xe9 because the "c" that follows is a hexadecimal digit and
        // would be read as part of the escape. In ISO-8859-1 this byte is é, which takes two bytes
        // in the UTF-8 project.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                               "<!DOCTYPE kava [<!ENTITY rig \"R\xe9"
                               "cif\">]>\n"
                               "<kava><notes>&rig; rig</notes><videos><video file=\"a\"/></videos>"
                               "<pano><images><image><def filename=\"a\"/><camera yaw=\"1\"/></image></images></pano>"
                               "</kava>\n";
        QVERIFY(writeAll(path("chosen/entity.kava"), xml));
        QVariantMap settings = rigSettings();
        // This is no number but a value with characters that XML has to escape. It gets through
        // because angles in degrees are handled as text.
        settings.insert("Camera1Yaw", "1 & <2> \"3\"");
        Autopano::createKava(1, path("chosen/entity.kava"), media() + "/CLIP0001.MOV", "Reef & \"Wreck\"", settings);

        const QByteArray written = readAll(media() + "/CLIP0001_Reef & \"Wreck\"_autopano.kava");
        // Written as UTF-8 and declared so, whatever the template declared.
        QVERIFY(written.startsWith(declaration.toUtf8()));
        // Parsing undoes the escaping, so the comparisons use plain values. A bare "&" or "<"
        // inside an attribute would not get past the parser.
        const QDomDocument document = parse(written);
        QCOMPARE(document.documentElement().firstChildElement("notes").text(), QString::fromUtf8("R\u00e9cif rig"));
        QCOMPARE(attributeValues(written, "video", "file"), QStringList{"CLIP0001_Reef & \"Wreck\"_cam1.MOV"});
        QCOMPARE(attributeValues(written, "camera", "yaw"), QStringList{"1 & <2> \"3\""});
    }

    void chosenTemplateFromTheTemplatesFolder()
    {
        const QString templatePath = templates() + "/reef rig.kava";
        QVERIFY(QFile::copy(fixture("reef rig.kava"), templatePath));
        LogCapture log;
        Autopano::createKava(1, templatePath, media() + "/CLIP0001.MOV", "", rigSettings());
        Autopano::createKava(1, templatePath, media() + "/CLIP0002.MOV", "", rigSettings());

        QCOMPARE(readAll(templatePath), readAll(fixture("reef rig.kava"))); // never replaced by a project
        // The pano template stays the one of the first take.
        QCOMPARE(attributeValues(readAll(templates() + "/reef rig.pano"), "def", "filename").value(0),
                 QString("CLIP0001_cam1.MOV.jpg"));
        // The template already lies where the copies go, so no line reports a copy. The second
        // take adds its project alone, because the pano template exists by then.
        QCOMPARE(log.lines(QtInfoMsg),
                 QStringList({"Card 1: wrote template file " + media() + "/CLIP0001_autopano.kava.",
                              "Card 1: wrote template file " + templates() + "/reef rig.pano.",
                              "Card 1: wrote template file " + media() + "/CLIP0002_autopano.kava."}));
    }

    void missingDestinationFolder()
    {
        const QString templatePath = chosen("reef rig.kava");
        LogCapture log;
        Autopano::createKava(1, templatePath, path("gone/CLIP0001.MOV"), "", rigSettings());
        Autopano::createPano(1, templatePath, path("gone/IMG_0001.JPG"), "", rigSettings());
        // The generators do not create the take's folder, and they log nothing about its absence:
        // the one message expected is about the pano template.
        QVERIFY(!QFileInfo::exists(path("gone")));
        // No project, hence no templates copy; the pano template does not depend on the project.
        QCOMPARE(filesBelow(templates()), QStringList{"reef rig.pano"});
        QCOMPARE(log.lines(QtInfoMsg), QStringList{"Card 1: wrote template file " + templates() + "/reef rig.pano."});
        QCOMPARE(log.count(), 1);
    }

    void unusableTemplateWritesNothing_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("reason");

        // Each bad file is tried with both generators. The reason is a piece of the warning, so
        // the wording around it may change.
        for (const char* generator : {"kava", "pano"}) {
            const QString g = QLatin1String(generator);
            QTest::addRow("%s, missing", generator) << g << "chosen/missing.kava"
                                                    << "No such file";
            QTest::addRow("%s, a folder", generator) << g << "chosen/folder.kava"
                                                     << "directory";
            // An empty file is reported as an XML error at its very start.
            QTest::addRow("%s, empty", generator) << g << "chosen/empty.kava"
                                                  << "at line 1";
            QTest::addRow("%s, not well-formed", generator) << g << "chosen/broken tag.kava"
                                                            << "at line 5";
            QTest::addRow("%s, nested entities", generator) << g << "chosen/entity bomb.kava"
                                                            << "expansion limit";
            // One entity used 10000 times does not trip the limit that stops nested entities. It
            // is the sum over the whole text that gives it away, hence the different reason.
            QTest::addRow("%s, one entity many times", generator) << g << "chosen/wide bomb.kava"
                                                                  << "entities expand";
            QTest::addRow("%s, too large", generator) << g << "chosen/huge.kava"
                                                      << "larger than";
            QTest::addRow("%s, ampersands without names", generator) << g << "chosen/ampersands.kava"
                                                                     << "at line 2";
            QTest::addRow("%s, nested too deep", generator) << g << "chosen/deep.kava"
                                                            << "nested deeper than 100 levels at line 3";
            // The test reads the byte order from "LE" and the byte-order mark from "mark" in these
            // names, so a renamed row must keep those words.
            for (const char* bomb : {"UTF-16LE bomb with byte-order mark", "UTF-16LE bomb",
                                     "UTF-16BE bomb with byte-order mark", "UTF-16BE bomb"})
                QTest::addRow("%s, %s", generator, bomb)
                    << g << QString("chosen/%1.kava").arg(bomb) << "entities expand";
            QTest::addRow("%s, a default attribute on every element", generator)
                << g << "chosen/defaults.kava"
                << "declarations expand the text by more than 1048576 characters at line 2";
            QTest::addRow("%s, another kind of document", generator) << g << "chosen/other root.kava"
                                                                     << "its document element is <project>, not <kava>";
            QTest::addRow("%s, a named pipe", generator) << g << "chosen/pipe.kava"
                                                         << "a named pipe, not a regular file";
            // A link is judged by what it leads to, so the reason is the same as for the pipe
            // itself.
            QTest::addRow("%s, a link to a named pipe", generator) << g << "chosen/pipe link.kava"
                                                                   << "a named pipe, not a regular file";
        }
        // A photo project is the pano section alone; without one a take would get an empty project for good.
        QTest::newRow("pano, no pano section") << "pano"
                                               << "chosen/quick nopano.kava"
                                               << "it has no <pano> element for photo projects";
    }

    void unusableTemplateWritesNothing()
    {
        QFETCH(QString, generator);
        QFETCH(QString, templateName);
        QFETCH(QString, reason);
        // The small bad files are made for all rows, whichever one runs; the large ones further
        // down are made just for the row that uses them.
        chosen("broken tag.kava");
        chosen("entity bomb.kava");
        QVERIFY(QDir().mkdir(path("chosen/folder.kava")));
        QVERIFY(writeAll(path("chosen/empty.kava"), QByteArray()));
        // Each reference stays under the reader's per-entity limit; together they would be 40 million characters.
        QByteArray wide = "<!DOCTYPE kava [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]>\n<kava><notes>";
        for (int i = 0; i < 10000; ++i)
            wide += "&w;";
        QVERIFY(writeAll(path("chosen/wide bomb.kava"), wide + "</notes></kava>\n"));
        if (templateName.contains("UTF-16")) {
            // The same bomb where no byte spells "<!ENTITY": only the decoded text shows the references.
            const QString bomb = QString::fromLatin1(wide + "</notes></kava>\n");
            QVERIFY(writeAll(path(templateName), encoded(bomb, templateName.contains("LE") ? "UTF-16LE" : "UTF-16BE",
                                                         templateName.contains("mark"))));
        }
        if (templateName.endsWith("defaults.kava")) {
            // No entity at all: one declared default value, repeated by the parser on each of 20000 elements.
            QByteArray defaults =
                "<!DOCTYPE kava [<!ATTLIST group note CDATA \"" + QByteArray(4000, 'n') + "\">]>\n<kava><pano>";
            for (int i = 0; i < 20000; ++i)
                defaults += "<group/>";
            QVERIFY(writeAll(path("chosen/defaults.kava"), defaults + "</pano></kava>\n"));
        }
        chosen("other root.kava");
        chosen("quick nopano.kava");
        // Opening a pipe for reading blocks until someone opens it for writing, and here nobody
        // does. A generator that opened the template before looking at its kind would hang, which
        // is why the call below runs on a thread with a time limit.
        QVERIFY(::mkfifo(QFile::encodeName(path("chosen/pipe.kava")).constData(), 0600) == 0);
        QVERIFY(QFile::link(path("chosen/pipe.kava"), path("chosen/pipe link.kava")));
        if (templateName.endsWith("huge.kava")) {
            // The tags add 29 bytes to the maximum, 13 in front and 16 behind, so the file is just
            // over the limit. Its XML is well-formed, which leaves the size as the reason to
            // refuse it.
            const QByteArray huge = "<kava><notes>" + QByteArray(Autopano::maxTemplateBytes, 'x') + "</notes></kava>\n";
            QVERIFY(writeAll(path("chosen/huge.kava"), huge));
        }
        if (templateName.endsWith("ampersands.kava")) {
            // Megabytes of '&' before a single ';': counting the references must stay one pass over the text.
            const QByteArray ampersands = "<!DOCTYPE kava [<!ENTITY w \"w\">]>\n<kava><notes>" +
                                          QByteArray(4 * 1024 * 1024, '&') + ";</notes></kava>\n";
            QVERIFY(writeAll(path("chosen/ampersands.kava"), ampersands));
        }
        if (templateName.endsWith("deep.kava")) {
            // Well-formed, but so deep that writing or freeing the document would exhaust a thread's stack.
            QByteArray deep = "<kava>\n<pano>\n";
            for (int level = 0; level < 1000; ++level)
                deep += "<group>";
            for (int level = 0; level < 1000; ++level)
                deep += "</group>";
            QVERIFY(writeAll(path("chosen/deep.kava"), deep + "\n</pano>\n</kava>\n"));
        }

        const QString templatePath = path(templateName);
        const QString base = media() + (generator == "kava" ? "/CLIP0001.MOV" : "/IMG_0001.JPG");
        LogCapture log;
        // Starts as true so that a call which never gave its answer cannot pass for a refusal. The
        // thread writes it and the test reads it once wait has returned, so they do not touch it
        // at the same time.
        bool usable = true;
        // The lambda holds references to locals, so the thread must have ended before this
        // function returns, also when the test fails. Deleting a QThread that is still running
        // would abort the program as well.
        QScopedPointer<QThread> card(QThread::create([&] {
            usable = generator == "kava" ? Autopano::createKava(3, templatePath, base, "reef", rigSettings())
                                         : Autopano::createPano(3, templatePath, base, "reef", rigSettings());
        }));
        card->start();
        // wait returns false when the 60 seconds pass with the thread still running.
        if (!card->wait(60000)) {
            // Stuck on the pipe: a writer that leaves at once lets the card task go, so the test can fail.
            const int writer = ::open(QFile::encodeName(path("chosen/pipe.kava")).constData(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
            // A writer's open with O_NONBLOCK succeeds when a reader is waiting. The reader's own
            // open then returns, and after the close it meets the end of the file, so this wait
            // can do without a limit. QFAIL returns from the test and must come after it.
            card->wait();
            QFAIL("the card task waited for the template");
        }
        QVERIFY(!usable);

        // Empty folders are not listed, so the media folder that init made does not count. With
        // the templates folder empty too, a refused template has left neither a copy nor a pano
        // template.
        QCOMPARE(filesBelow(path("dest")), QStringList());
        QCOMPARE(filesBelow(templates()), QStringList());
        const QStringList warnings = log.lines(QtWarningMsg);
        // One refusal gives one warning and, by the total checked next, no other message beside
        // it.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(log.count(), 1);
        QVERIFY2(warnings.first().startsWith("Card 3: no project, template not usable:"), qPrintable(warnings.first()));
        // The warning quotes the path as it was passed in: for the link that is the link's own
        // path, not the pipe's.
        QVERIFY2(warnings.first().contains('"' + templatePath + '"'), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(reason), qPrintable(warnings.first()));
    }
};

// A class with Q_OBJECT that is declared in a .cpp file needs its moc output included there, which
// is why the include follows.
MAROVEX_TEST_MAIN(TestAutopano)
#include "tst_autopano.moc"
