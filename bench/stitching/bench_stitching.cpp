// Time per generated project for a template of about 100 KB, against copying that template in the same run.
// Usage: bench_stitching [folder] [takes]   (default: the temporary folder and /dev/shm, 200 takes)

#include "autopano.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A three-camera rig template padded with control-point matches and thumbnails, as real ones are.
QByteArray largeTemplate(int targetBytes)
{
    // The skeleton comes first and is the same for any target size: three entries each under
    // videos, stabilization and exposure, then the pano part with three images. Only the matches
    // added at the end depend on targetBytes.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kava version=\"2.3\">\n <videos>\n";
    for (int n = 1; n <= 3; ++n)
        xml += "  <video file=\"GP01000" + QByteArray::number(n) + ".MOV\" dt=\"0.5\" fps=\"29.97\"/>\n";
    xml += " </videos>\n <stabilization enabled=\"1\">\n";
    for (int n = 1; n <= 3; ++n)
        xml += "  <video file=\"GP01000" + QByteArray::number(n) + ".MOV\"/>\n";
    xml += " </stabilization>\n <exposure mode=\"auto\">\n";
    for (int n = 1; n <= 3; ++n)
        xml += "  <video file=\"GP01000" + QByteArray::number(n) + ".MOV\"/>\n";
    // The thumbnails hold 4096 + 3 * 1024 = 7168 bytes of plain filler, not decodable pictures.
    xml += " </exposure>\n <pano version=\"4.4\">\n  <thumbnail width=\"256\">" + QByteArray(4096, 'Q') +
           "</thumbnail>\n  <images>\n";
    for (int n = 1; n <= 3; ++n)
        xml += "   <image id=\"" + QByteArray::number(n) +
               "\">\n    <def filename=\"x.jpg\" width=\"1920\"/>\n"
               "    <camera yaw=\"1\" pitch=\"2\" roll=\"3\" offset_x=\"4\" offset_y=\"5\"/>\n"
               "    <thumbnail width=\"64\">" +
               QByteArray(1024, 'T') + "</thumbnail>\n   </image>\n";
    xml += "  </images>\n  <matches>\n";
    // Built before the padding loop so that its length counts towards the target.
    const QByteArray tail = "  </matches>\n </pano>\n <output file=\"x.mp4\"/>\n <encodingrules presets=\"1;\"/>\n"
                            " <notes>benchmark</notes>\n</kava>\n";
    // Stops at the first size that reaches targetBytes, so the result overshoots by less than one
    // match element; a target below skeleton plus tail adds no match. The pairs cycle 0-1, 1-2,
    // 2-0.
    for (int i = 0; xml.size() + tail.size() < targetBytes; ++i)
        xml += "   <match a=\"" + QByteArray::number(i % 3) + "\" b=\"" + QByteArray::number((i + 1) % 3) +
               "\" error=\"1.5\">\n    <point x1=\"1822.5\" y1=\"611.25\" x2=\"102.5\" y2=\"633\"/>\n   </match>\n";
    return xml + tail;
}

// Drops Qt's messages, so that logging inside the timed calls adds no terminal output to the
// figures.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Milliseconds per call. firstKavaMs times a single call; the others are means over all takes of
// their phase.
struct Figures {
    double copyMs, firstKavaMs, kavaMs, panoMs, existingMs;
};

// Mean time since the last start or restart: 200 calls in 500 ms give 2.5. The restart lets one
// timer serve consecutive phases, so work placed between two phases is charged to the later one.
double msPerCall(QElapsedTimer& timer, int calls)
{
    const double ms = timer.nsecsElapsed() / 1e6 / calls;
    timer.restart();
    return ms;
}

// Runs the phases in a fixed order inside a scratch folder that is deleted on return. The last
// phase needs the .kava projects made by the earlier one.
Figures run(const QString& folder, int takes)
{
    QTemporaryDir scratch(folder + QStringLiteral("/bench-stitching-XXXXXX"));
    const QDir root(scratch.path());
    root.mkpath("templates");
    root.mkpath("media");
    root.mkpath("copies");
    clearPathCaches();
    templatesPath = root.filePath("templates");

    // A new template file each run, so that nothing prepared earlier is reused.
    const QString templatePath = root.filePath("rig.kava");
    // The folder name in the trailing comment makes the content differ between folders too, not
    // just the path.
    const QByteArray xml = largeTemplate(100 * 1024) + "<!-- " + folder.toUtf8() + " -->\n";
    QFile file(templatePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        qFatal("cannot write the template");
    // Flushes what QFile still buffers, so the timed copies below read the whole template.
    file.close();
    const QVariantMap settings{
        {"OverwriteAngles", "1"}, {"RadiansAngles", "1"}, {"Camera1Yaw", "0"}, {"Camera1OffsetX", "-20"}};
    // Fills the take number into the pattern: "copies/%1.kava" with 7 gives copies/7.kava in the
    // scratch folder.
    const auto media = [&](const char* pattern, int take) { return root.filePath(QString(pattern).arg(take)); };

    Figures figures{};
    QElapsedTimer timer;
    timer.start();
    for (int take = 0; take < takes; ++take)
        QFile::copy(templatePath, media("copies/%1.kava", take));
    figures.copyMs = msPerCall(timer, takes);
    // Take 0 is kept for this call; the later loops start at 1, so the first use of the template
    // stays out of their means.
    Autopano::createKava(1, templatePath, media("media/CLIP%1.MOV", 0), "reef", settings);
    figures.firstKavaMs = msPerCall(timer, 1);
    for (int take = 1; take <= takes; ++take)
        Autopano::createKava(1, templatePath, media("media/CLIP%1.MOV", take), "reef", settings);
    figures.kavaMs = msPerCall(timer, takes);
    for (int take = 1; take <= takes; ++take)
        Autopano::createPano(1, templatePath, media("media/IMG_%1.JPG", take), "reef", settings);
    figures.panoMs = msPerCall(timer, takes);
    // The other two card tasks find the project and stop.
    for (int take = 1; take <= takes; ++take)
        Autopano::createKava(2, templatePath, media("media/CLIP%1.MOV", take), "reef", settings);
    // These calls repeat the clip names of the .kava loop with camera 2 instead of 1.
    figures.existingMs = msPerCall(timer, takes);
    return figures;
}

// Ratios divide by the copy time from the same folder, so a slow disk weighs on both sides.
void print(const QString& folder, int takes, const Figures& f)
{
    std::printf("%s, %d takes, template of 100 KB; baseline QFile::copy of the template: %.3f ms\n", qPrintable(folder),
                takes, f.copyMs);
    std::printf("  first video project (template read)  : %8.3f ms  (%6.2fx baseline)\n", f.firstKavaMs,
                f.firstKavaMs / f.copyMs);
    std::printf("  video project (.kava) per take       : %8.3f ms  (%6.2fx baseline, goal < 5 ms)\n", f.kavaMs,
                f.kavaMs / f.copyMs);
    std::printf("  photo project (.pano) per take       : %8.3f ms  (%6.2fx baseline, goal < 5 ms)\n", f.panoMs,
                f.panoMs / f.copyMs);
    std::printf("  take that already has its project    : %8.3f ms  (%6.2fx baseline)\n", f.existingMs,
                f.existingMs / f.copyMs);
}

} // namespace

// Projects are flushed to disk before they get their name, as the copies are; on tmpfs the flush is free and
// what remains is the generation itself.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int takes = args.size() > 2 ? args.at(2).toInt() : 200;
    // A folder given on the command line is measured alone; /dev/shm joins only when no argument
    // is given. A take count therefore needs a folder before it.
    QStringList folders{args.size() > 1 ? args.at(1) : QDir::tempPath()};
    if (args.size() <= 1 && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        folders << QStringLiteral("/dev/shm");
    qInstallMessageHandler(quiet);
    for (const QString& folder : folders)
        print(folder, takes, run(folder, takes));
    return 0;
}
