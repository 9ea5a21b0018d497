/*
 * Turns a take's Hugin project and its three pictures into one panorama by running Hugin's tools
 * and enblend in turn. The project is first copied into a temporary folder with absolute picture
 * names, then its geometry is refined from control points, each picture is rendered as a layer,
 * and the layers are blended, tagged and published. The original project is only read. Throughout,
 * false with an empty reason means that stop ended the work, and false with a text means a
 * failure, so each step must keep the two apart.
 */
#include "stitchtake.h"

#include "newfile.h"
#include "photosphere.h"
#include "shellcommand.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>

#include <cmath>

namespace {

// Must name each program that runStitchingTool is called with, or a missing one is found only in
// the middle of a stitch.
const char* const stitchingTools[] = {"cpfind", "cpclean", "autooptimiser", "nona", "enblend"};

// Fewer control points than this say nothing reliable about the cameras: the rig's geometry is used as it is.
constexpr int fewestControlPoints = 3;
// An optimiser that turns a camera (or widens the lens) further than this has matched the wrong things: a rig
// whose settings are roughly right is better stitched from them.
constexpr double largestCorrectionDegrees = 20.0;

// The variables of one project line ("i w400 h300 f3 ... n\"name\"") by name; a quoted name keeps its quotes.
QMap<QString, QString> lineVariables(const QString& line)
{
    // The quoted form is tried first, so a file name with spaces stays one value. In "w400" the
    // letters are the name and 400 the value.
    static const QRegularExpression variable(QStringLiteral("([A-Za-z]+)(\"[^\"]*\"|\\S*)"));
    QMap<QString, QString> variables;
    // Starts at 2 to skip the line's kind and the space after it, which would otherwise be read as
    // a variable.
    for (auto it = variable.globalMatch(line, 2); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        variables.insert(match.captured(1), match.captured(2));
    }
    return variables;
}

// The space after the kind is part of the match, so only lines of exactly that kind are found.
QStringList projectLines(const QByteArray& project, const QString& kind)
{
    QStringList found;
    for (const QString& line : QString::fromUtf8(project).split(QLatin1Char('\n'))) {
        if (line.startsWith(kind + QLatin1Char(' ')))
            found << line;
    }
    return found;
}

struct Placement {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
};

// One placement per picture line, in the project's order. A variable that is absent or not a
// number reads as 0.
QVector<Placement> placements(const QByteArray& project)
{
    QVector<Placement> found;
    for (const QString& line : projectLines(project, QStringLiteral("i"))) {
        const QMap<QString, QString> variables = lineVariables(line);
        found.append({variables.value(QStringLiteral("y")).toDouble(), variables.value(QStringLiteral("p")).toDouble(),
                      variables.value(QStringLiteral("r")).toDouble()});
    }
    return found;
}

double lensFieldOfView(const QByteArray& project)
{
    const QStringList images = projectLines(project, QStringLiteral("i"));
    // Only the first picture is read, since the others may link to it as "v=0", which would read
    // as 0 here.
    return images.isEmpty() ? 0.0 : lineVariables(images.first()).value(QStringLiteral("v")).toDouble();
}

double angleBetween(double a, double b)
{
    // The remainder takes the short way round the circle: 179 and -179 are 2 degrees apart, not
    // 358.
    return std::abs(std::remainder(a - b, 360.0));
}

// The largest turn of a camera (or change of the lens's field of view) from one project to the other.
double largestChange(const QByteArray& from, const QByteArray& to)
{
    const QVector<Placement> before = placements(from);
    const QVector<Placement> after = placements(to);
    // Pictures that cannot be paired count as a full turn, well above the largest correction. An
    // optimised project that cannot be read has no pictures and is turned down this way too.
    if (before.size() != after.size())
        return 360.0;
    double largest = std::abs(lensFieldOfView(from) - lensFieldOfView(to));
    for (int i = 0; i < before.size(); ++i) {
        largest =
            std::max({largest, angleBetween(before[i].yaw, after[i].yaw), angleBetween(before[i].pitch, after[i].pitch),
                      angleBetween(before[i].roll, after[i].roll)});
    }
    return largest;
}

// What a failing tool said last: its last lines without the source locations some of them print.
QString lastWords(const QString& output)
{
    QStringList words;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Walks back from the end and prepends, so that the last three useful lines come out in their
    // original order. A line wholly in parentheses is taken for a source location.
    for (int i = lines.size() - 1; i >= 0 && words.size() < 3; --i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty() && !(line.startsWith(QLatin1Char('(')) && line.endsWith(QLatin1Char(')'))))
            words.prepend(line);
    }
    return words.join(QLatin1Char(' '));
}

// A file that cannot be opened reads as empty, so callers treat empty content as the failure.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // The flush brings out write errors, such as a full disk, that closing the file in the
    // destructor would not report.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The project with its pictures' names made absolute, so that the tools can work on a copy elsewhere.
bool withAbsoluteNames(const QByteArray& project, const QDir& folder, QByteArray* result, QString* reason)
{
    // The capture holds only the text between the quotes, so replacing it leaves the quotes and
    // the rest of the line as they were.
    static const QRegularExpression name(QStringLiteral("\\bn\"([^\"]*)\""));
    QStringList lines = QString::fromUtf8(project).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (!line.startsWith(QLatin1String("i ")))
            continue;
        const QRegularExpressionMatch match = name.match(line);
        if (!match.hasMatch()) {
            *reason = QStringLiteral("the project names no picture in a line");
            return false;
        }
        // A relative name is resolved against the project's folder; one that is already absolute
        // keeps its place.
        const QString path = QDir::cleanPath(folder.absoluteFilePath(match.captured(1)));
        // A quote inside the path would end the name early for whatever reads the project.
        if (path.contains(QLatin1Char('"'))) {
            *reason = QStringLiteral("the folder's name cannot be written into a Hugin project");
            return false;
        }
        // Checked before any tool runs, so that the message can name the missing picture.
        if (!QFileInfo(path).isFile()) {
            *reason = QStringLiteral("its picture %1 is missing").arg(path);
            return false;
        }
        line.replace(match.capturedStart(1), match.capturedLength(1), path);
    }
    *result = lines.join(QLatin1Char('\n')).toUtf8();
    return true;
}

// One stitch: the programs run one after the other on files in a temporary folder of their own.
class Stitch {
public:
    Stitch(const PhotoTake& take, const StopRequested& stop, QString* reason) : take(take), stop(stop), reason(reason)
    {
    }

    // The steps depend on each other's files in the work folder, so the first failure ends the
    // run. The panorama's final name is not touched before publish.
    bool run()
    {
        if (!work.isValid())
            return fail(QStringLiteral("could not make a temporary folder: %1").arg(work.errorString()));
        QByteArray rig;
        if (!withAbsoluteNames(readFile(take.projectPath), QFileInfo(take.projectPath).absoluteDir(), &rig, reason))
            return false;
        const QStringList panorama = projectLines(rig, QStringLiteral("p"));
        const QMap<QString, QString> canvas = lineVariables(panorama.value(0));
        const int width = canvas.value(QStringLiteral("w")).toInt();
        const int height = canvas.value(QStringLiteral("h")).toInt();
        // A project that could not be read arrives here as empty and fails this check as well. The
        // canvas size must be positive because the blending and the tags both use it.
        if (panorama.size() != 1 || width <= 0 || height <= 0 || placements(rig).size() != 3)
            return fail(QStringLiteral("%1 is not a Hugin project of three pictures").arg(take.projectPath));

        const QString rigProject = file("rig.pto");
        if (!writeFile(rigProject, rig))
            return fail(QStringLiteral("could not write into %1").arg(work.path()));
        QString geometry;
        // Sets geometry either to the rig's own project or to the optimised one; both lie in the
        // work folder.
        if (!optimiseRigGeometry(take.name, {rigProject}, work.path(), stop, &geometry, reason))
            return false;
        // Writes one TIFF per picture, each with the prefix "layer", by which the next step finds
        // them.
        if (!tool("nona", {"-m", "TIFF_m", "-o", file("layer"), geometry}))
            return false;
        QStringList layers = QDir(work.path()).entryList({"layer*.tif"}, QDir::Files, QDir::Name);
        // The listing gives bare names; full paths make them independent of the working directory.
        for (QString& layer : layers)
            layer = file(layer);
        const QString blended = file("panorama.jpg");
        // The left and right edges of a full sphere meet, so -w blends across them and leaves no
        // seam there. The size is that of the project's canvas.
        if (!tool("enblend", QStringList{"-w", QStringLiteral("-f%1x%2").arg(width).arg(height), "--compression=95",
                                         "-o", blended} +
                                 layers))
            return false;
        QString why;
        // Tagged while still in the work folder, so the panorama has its tags from the moment it
        // appears under its own name.
        if (!writePhotoSphereTags(blended, QSize(width, height), &why))
            return fail(QStringLiteral("could not tag the panorama: %1").arg(why));
        return publish(blended);
    }

private:
    // Both references must outlive the object; stitchTake creates it and runs it in a single
    // expression.
    const PhotoTake& take;
    const StopRequested& stop;
    QString* reason;
    // Deleted with its content when the object goes, so each way out of run cleans up.
    QTemporaryDir work{QDir::tempPath() + QStringLiteral("/marovex-stitch-XXXXXX")};

    QString file(const QString& name) const { return QDir(work.path()).filePath(name); }

    bool fail(const QString& why)
    {
        *reason = why;
        return false;
    }

    // An empty function means that nobody can stop the stitch; calling it would throw.
    bool stopped() const { return stop && stop(); }

    bool tool(const char* name, const QStringList& arguments)
    {
        return runStitchingTool(name, arguments, stop, reason);
    }

    bool publish(const QString& blended)
    {
        // The last chance to stop before the panorama is written; the empty reason marks it as a
        // stop.
        if (stopped())
            return fail(QString());
        const QByteArray picture = readFile(blended);
        if (picture.isEmpty())
            return fail(QStringLiteral("enblend wrote no panorama"));
        switch (writeNewFile(take.panoramaPath, picture)) {
        case NewFileResult::Written:
            qInfo().noquote() << QStringLiteral("Stitched %1.").arg(take.panoramaPath);
            return true;
        // The take had no panorama when the search ran, but blending takes time and one may have
        // been put there since.
        case NewFileResult::AlreadyExists:
            return fail(QStringLiteral("%1 appeared meanwhile and was left as it is").arg(take.panoramaPath));
        case NewFileResult::Failed:
            break;
        }
        return fail(QStringLiteral("could not write %1").arg(take.panoramaPath));
    }
};

} // namespace

bool runStitchingTool(const char* name, const QStringList& arguments, const StopRequested& stop, QString* reason)
{
    const auto stopped = [&stop] { return stop && stop(); };
    // Cleared first, so that a text left from an earlier call cannot make a stop look like a
    // failure.
    reason->clear();
    if (stopped())
        return false;
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    ShellCommand command;
    if (command.runQuietly(QString::fromLatin1(name), program.isEmpty() ? QString::fromLatin1(name) : program,
                           arguments, stop))
        return true;
    // A program ended by stop also counts as not having succeeded, so this is asked before a
    // failure is put into words.
    if (stopped())
        return false;
    const QString said = lastWords(command.output);
    *reason = QStringLiteral("%1 failed").arg(QLatin1String(name)) +
              (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    return false;
}

bool optimiseRigGeometry(const QString& name, const QStringList& rigProjects, const QString& workFolder,
                         const StopRequested& stop, QString* geometry, QString* reason)
{
    // The starting geometry is also the fall-back: the two early successes below leave it in
    // place.
    const QString rigProject = rigProjects.value(0);
    *geometry = rigProject;
    const QDir work(workFolder);
    const QString points = work.filePath(QStringLiteral("points.pto"));
    const QString cleaned = work.filePath(QStringLiteral("cleaned.pto"));
    const QString optimised = work.filePath(QStringLiteral("optimised.pto"));
    // The instants share the cameras' geometry: a point between two cameras' pictures of any instant is one
    // between those cameras, written against the first project's pictures.
    QByteArray merged;
    for (int k = 0; k < rigProjects.size(); ++k) {
        const QString found = work.filePath(QStringLiteral("points%1.pto").arg(k));
        if (!runStitchingTool("cpfind", {"--prealigned", "-o", found, rigProjects.at(k)}, stop, reason))
            return false;
        const QByteArray text = readFile(found);
        if (k == 0)
            merged = text;
        // From the second instant on only the control point lines are taken over. They name
        // pictures by number, so a point between pictures 0 and 1 of any instant joins the same
        // two cameras in the first project. The first instant's points are already in its text.
        for (const QString& line : projectLines(text, QStringLiteral("c"))) {
            if (k > 0)
                merged += '\n' + line.toUtf8();
        }
    }
    if (!writeFile(points, merged + '\n')) {
        *reason = QStringLiteral("could not write into %1").arg(workFolder);
        return false;
    }
    if (!runStitchingTool("cpclean", {"-o", cleaned, points}, stop, reason))
        return false;
    // Counted after the cleaning, so points thrown out as outliers do not help to reach the
    // minimum.
    const int controlPoints = projectLines(readFile(cleaned), QStringLiteral("c")).size();
    if (rigProjects.size() > 1)
        qInfo().noquote() << QStringLiteral("%1: %2 control points kept from %3 instants of the take.")
                                 .arg(name)
                                 .arg(controlPoints)
                                 .arg(rigProjects.size());
    // Two points leave the rig's geometry in use; three are enough to try the optimiser.
    if (controlPoints < fewestControlPoints) {
        qInfo().noquote()
            << QStringLiteral("%1: %2 control points; stitched from the rig's geometry.").arg(name).arg(controlPoints);
        return true;
    }
    // With -n it optimises the variables that the project itself marks for it.
    if (!runStitchingTool("autooptimiser", {"-n", "-o", optimised, cleaned}, stop, reason))
        return false;
    const double change = largestChange(readFile(rigProject), readFile(optimised));
    // A yaw moved from 120 to 145 degrees is a change of 25 and is turned down; exactly 20 is
    // still accepted. That is a success, since the rig's geometry can be rendered.
    if (change > largestCorrectionDegrees) {
        qWarning().noquote() << QStringLiteral("%1: the control points would turn a camera by %2 degrees; "
                                               "stitched from the rig's geometry.")
                                    .arg(name)
                                    .arg(change, 0, 'f', 1);
        return true;
    }
    qInfo().noquote() << QStringLiteral("%1: %2 control points corrected the rig's geometry by up to %3 degrees.")
                             .arg(name)
                             .arg(controlPoints)
                             .arg(change, 0, 'f', 1);
    *geometry = optimised;
    return true;
}

// Looks programs up the way runStitchingTool does, so both agree on what is installed.
QStringList missingStitchingTools()
{
    QStringList missing;
    for (const char* tool : stitchingTools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    return missing;
}

bool stitchTake(const PhotoTake& take, const StopRequested& stop, QString* reason)
{
    reason->clear();
    // The temporary object lives until run has returned, and its work folder goes with it.
    return Stitch(take, stop, reason).run();
}
