/*
 * Groups the photo copies of a three-camera rig into takes and writes Hugin projects for them.
 * Copies reach photosCopied directly or through the queue that writeLater empties on its own
 * thread, and are filed in waiting under their take's project path; the JPG copy that fills the
 * last camera's place gets the take written at once. finishJob drains the writer thread, then
 * settles the remaining takes from the files on disk. laterMutex guards the queue, mutex guards
 * waiting and written, and both are released before pictures are read or projects written.
 * takeWritten has the full result only after finishJob.
 */
#include "huginproject.h"

#include "newfile.h"
#include "picturesize.h"
#include "stitchsettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>
#include <utility>

namespace {

constexpr double defaultFieldOfView = 190.0;
const QString jpg = QStringLiteral(".JPG");
const QString dng = QStringLiteral(".DNG");

// Shortest text that reads back as the same number, and never "-0".
QString number(double value)
{
    // Adding 0.0 turns -0.0 into 0.0 and changes no other number, so a yaw of 0 negated by
    // huginCamera is still written as "y0".
    return QString::number(value + 0.0, 'g', 15);
}

QString cameraKey(int camera, const char* what)
{
    // Camera 2 with "Yaw" gives "Camera2Yaw".
    return QStringLiteral("Camera%1%2").arg(camera).arg(QLatin1String(what));
}

// Reads one number of the rig. A bad value is still returned, so the caller has to look at
// problem; that text is set only while empty and therefore names the first bad setting. A null
// problem is allowed.
double setting(const QVariantMap& settings, const QString& key, QString* problem)
{
    bool ok = true;
    // Angles go through stitchAngleDegrees, chosen by the key's ending; the offsets are plain
    // numbers and count as 0 when missing.
    const double value = key.endsWith(QLatin1String("Yaw")) || key.endsWith(QLatin1String("Pitch")) ||
                                 key.endsWith(QLatin1String("Roll"))
                             ? stitchAngleDegrees(settings, key, &ok)
                             : settings.value(key, 0.0).toDouble(&ok);
    if ((!ok || !std::isfinite(value)) && problem && problem->isEmpty())
        *problem =
            QStringLiteral("the stitch setting %1 is not a number: \"%2\"").arg(key, settings.value(key).toString());
    return value;
}

QString imageLine(const HuginCamera& camera, bool first, double fieldOfView)
{
    // The first image carries the lens; the others refer to it with "=0", except for the centre shifts d and e,
    // which each camera has of its own.
    const QString lens = first ? QStringLiteral("v%1 Ra0 Rb0 Rc0 Rd0 Re0").arg(number(fieldOfView))
                               : QStringLiteral("v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0");
    // With the equals sign the 0 is an image number, without it a value: "a0" sets the coefficient
    // to zero, "a=0" takes it from image 0.
    const QString distortion = first ? QStringLiteral("a0 b0 c0") : QStringLiteral("a=0 b=0 c=0");
    const QString rest = first ? QStringLiteral("g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0")
                               : QStringLiteral("g=0 t=0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0");
    // The file name goes in with the last arg call, which replaces its two markers in a single
    // pass, so a name containing "%1" is written as it stands.
    return QStringLiteral("i w%1 h%2 f3 %3 Eev0 Er1 Eb1 r%4 p%5 y%6 TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 %7 d%8 e%9 %10  Vm5 "
                          "n\"%11\"\n")
        .arg(QString::number(camera.size.width()), QString::number(camera.size.height()), lens, number(camera.roll),
             number(camera.pitch), number(camera.yaw), distortion, number(camera.shiftX), number(camera.shiftY))
        .arg(rest, camera.fileName);
}

} // namespace

bool fitsProjectLine(const QString& fileName)
{
    // A quote would end the name early and a line break would end the image line. Spaces and
    // letters beyond ASCII pass, and so does an empty name.
    for (const QChar c : fileName) {
        if (c == QLatin1Char('"') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Yaws of 0, 0, 0 or of 90, 90, 90 are both replaced, since only their being equal counts.
// Settings with a yaw that is not a number come back unchanged, which leaves it to huginCamera to
// report the bad key. nominal is written on every call and must not be null.
QVariantMap rigYawSettings(const QVariantMap& settings, bool* nominal)
{
    QStringList keys;
    QSet<double> yaws;
    bool numbers = true;
    for (int camera = 1; camera <= 3; ++camera) {
        keys << cameraKey(camera, "Yaw");
        bool ok = true;
        // The added 0.0 folds -0.0 into 0.0, so "-0" and "0" count as one yaw.
        yaws.insert(stitchAngleDegrees(settings, keys.last(), &ok) + 0.0);
        numbers = numbers && ok;
    }
    *nominal = numbers && yaws.size() == 1;
    if (!*nominal)
        return settings;
    QVariantMap rig = settings;
    // Asked with an empty map, stitchAngleDegrees returns its angle for a key that is not set, so
    // the nominal yaws need no second table here.
    for (const QString& key : qAsConst(keys))
        rig.insert(key, stitchAngleDegrees(QVariantMap(), key));
    return rig;
}

double lensFieldOfView(const QVariantMap& settings, bool* ok)
{
    const QString key = QStringLiteral("LensFieldOfView");
    bool isNumber = true;
    const double value = settings.contains(key) ? settings.value(key).toDouble(&isNumber) : defaultFieldOfView;
    // A NaN fails both comparisons, so it is refused without a test of its own. A setting of 400
    // returns 190 with ok false, while a missing key returns 190 with ok true.
    const bool usable = isNumber && value >= 1.0 && value <= 360.0;
    if (ok)
        *ok = usable;
    return usable ? value : defaultFieldOfView;
}

HuginCamera huginCamera(int camera, const QVariantMap& settings, QString* problem)
{
    // The stitch settings count yaw and roll counter-clockwise (yaw seen from above, roll seen from behind the
    // camera looking where it looks) and pitch upward; Hugin counts yaw and roll clockwise, pitch upward. The
    // offsets are the lens centre's shift in the picture's pixels, right and down, as Hugin's d and e.
    HuginCamera placed;
    // A yaw of 120 becomes -120; the angle is not wrapped into another range. The file name and
    // size are left for the caller to fill in.
    placed.yaw = -setting(settings, cameraKey(camera, "Yaw"), problem);
    placed.pitch = setting(settings, cameraKey(camera, "Pitch"), problem);
    placed.roll = -setting(settings, cameraKey(camera, "Roll"), problem);
    placed.shiftX = setting(settings, cameraKey(camera, "OffsetX"), problem);
    placed.shiftY = setting(settings, cameraKey(camera, "OffsetY"), problem);
    return placed;
}

QByteArray huginProjectText(const QVector<HuginCamera>& cameras, double fieldOfView)
{
    // A full-frame fisheye has as many pixels per degree at its centre as width / field of view.
    const int halfWidth = cameras.isEmpty() ? 0 : qRound(180.0 * cameras.first().size.width() / fieldOfView);
    QString text = QStringLiteral("# hugin project file\n#hugin_ptoversion 2\n"
                                  "p f2 w%1 h%2 v360 k0 E0 R0 n\"JPEG q95\"\nm i0\n\n# image lines\n")
                       .arg(2 * halfWidth)
                       .arg(halfWidth);
    // An image's number in the project is its place in the list, so camera 1 must come first: it
    // is image 0, which the other lines refer to.
    for (int i = 0; i < cameras.size(); ++i)
        text += QStringLiteral("#-hugin  cropFactor=1\n") + imageLine(cameras.at(i), i == 0, fieldOfView);
    text += QStringLiteral("\n\n# specify variables that should be optimized\nv v0\n");
    // Starts at 1 because image 0 stays fixed as the reference. One arg call fills all three
    // markers, so i = 2 gives r2, p2 and y2.
    for (int i = 1; i < cameras.size(); ++i)
        text += QStringLiteral("v r%1\nv p%1\nv y%1\n").arg(i);
    text += QStringLiteral("v\n\n\n# control points\n\n#hugin_optimizeReferenceImage 0\n#hugin_blender enblend\n"
                           "#hugin_remapper nona\n#hugin_outputLDRBlended true\n#hugin_outputImageType jpg\n"
                           "#hugin_outputJPEGQuality 95\n");
    return text.toUtf8();
}

namespace {

// The copies of one take under one extension, camera 1 first.
QStringList copiesOf(const QString& folder, const QString& name, const QString& ext)
{
    QStringList paths;
    for (int camera = 1; camera <= 3; ++camera)
        paths << QDir(folder).filePath(name + QStringLiteral("_cam") + QString::number(camera) + ext);
    return paths;
}

// Camera numbers come from positions in the list, so it has to hold all cameras in order, present
// or not. A folder of the same name counts as missing.
QList<int> missingCameras(const QStringList& copies)
{
    QList<int> missing;
    for (int i = 0; i < copies.size(); ++i) {
        if (!QFileInfo(copies.at(i)).isFile())
            missing << i + 1;
    }
    return missing;
}

// The list must not be empty, because takeLast needs an element. {2} reads "camera 2" and {1, 2,
// 3} reads "cameras 1, 2 and 3".
QString cameraList(const QList<int>& cameras)
{
    QStringList numbers;
    for (int camera : cameras)
        numbers << QString::number(camera);
    if (numbers.size() == 1)
        return QStringLiteral("camera ") + numbers.first();
    const QString last = numbers.takeLast();
    return QStringLiteral("cameras ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// A take's project about to be written: the copies it names, the sizes already known of them (empty where not).
struct Project {
    QString take; // for the log
    QString path;
    // In camera order: makeProjectText takes the settings of camera i + 1 for entry i.
    QStringList copies;
    // Matches copies by index and may be shorter; a size that is absent or empty is read from the
    // picture.
    QVector<QSize> sizes;
    QByteArray text;
    // The first thing found wrong. Once set, it keeps the project from being written.
    QString problem;
    bool there = false; // an earlier job's project, never replaced; nothing to tell
};

// The project's text from its copies, all present; problem set when the take cannot get one.
void makeProjectText(Project& project, const QVariantMap& given, bool* nominalYaws)
{
    // Each call overwrites nominalYaws. The callers pass the same settings for all takes of a
    // loop, so the last value holds for the whole loop.
    const QVariantMap settings = rigYawSettings(given, nominalYaws);
    bool usableFieldOfView = true;
    const double fieldOfView = lensFieldOfView(settings, &usableFieldOfView);
    QString& problem = project.problem;
    if (!usableFieldOfView) {
        problem = QStringLiteral("the setting LensFieldOfView is not a number of degrees between 1 and 360: \"%1\"")
                      .arg(settings.value(QStringLiteral("LensFieldOfView")).toString());
        return;
    }
    QVector<HuginCamera> cameras;
    for (int i = 0; i < project.copies.size(); ++i) {
        const QString& copy = project.copies.at(i);
        // The loop goes on after a problem, but the checks below leave an earlier text in place,
        // so the first cause is the one told.
        HuginCamera camera = huginCamera(i + 1, settings, &problem);
        camera.fileName = QFileInfo(copy).fileName();
        if (!fitsProjectLine(camera.fileName) && problem.isEmpty())
            problem = QStringLiteral("the name %1 cannot be written into a Hugin project").arg(camera.fileName);
        // The size the copy job read from the picture's first bytes, else the picture's own reading.
        QString reason;
        camera.size = i < project.sizes.size() && !project.sizes.at(i).isEmpty() ? project.sizes.at(i)
                                                                                 : pictureSize(copy, &reason);
        if (camera.size.isEmpty() && problem.isEmpty())
            problem = QStringLiteral("could not read the size of %1: %2").arg(copy, reason);
        cameras << camera;
    }
    if (problem.isEmpty())
        project.text = huginProjectText(cameras, fieldOfView);
}

// Writes the projects whose text was made, flushed together; a project another writer made first (or that was
// there) is left as it is. Each failure goes to its project's problem; the projects written are added to written.
void writeProjects(int cardIndex, QVector<Project>& projects, QVector<WrittenProject>* written)
{
    QVector<NewFile> files;
    // Skipped projects make the two lists drift apart. If the second of three has a problem, files
    // 0 and 1 belong to projects 0 and 2.
    QVector<int> projectOf;
    for (int i = 0; i < projects.size(); ++i) {
        if (!projects[i].problem.isEmpty() || projects[i].there)
            continue;
        NewFile file;
        file.path = projects[i].path;
        file.content = projects[i].text;
        files.append(file);
        projectOf.append(i);
    }
    writeNewFiles(files);
    // A result that is neither Failed nor Written leaves no problem and no record, so a project
    // that was already there is passed over silently.
    for (int f = 0; f < files.size(); ++f) {
        if (files[f].result == NewFileResult::Failed)
            projects[projectOf[f]].problem = QStringLiteral("could not write %1").arg(files[f].path);
        else if (files[f].result == NewFileResult::Written) {
            qInfo().noquote() << QStringLiteral("Card %1: wrote Hugin project %2.").arg(cardIndex).arg(files[f].path);
            const QByteArray& content = files[f].content;
            WrittenProject project;
            project.path = files[f].path;
            project.size = content.size();
            project.modified = files[f].modified;
            Xxh64 xxh64;
            xxh64.update(content.constData(), size_t(content.size()));
            project.xxh64 = xxh64.digest();
            Xxh128 xxh128;
            xxh128.update(content.constData(), size_t(content.size()));
            project.xxh128 = xxh128.digest();
            *written << project;
        }
    }
}

} // namespace

HuginProjects::~HuginProjects()
{
    // The thread works on this object's members, and destroying a std::thread that is still
    // joinable ends the program. Takes still waiting for copies are not written here; that is
    // finishJob's work.
    waitForWriter();
}

void HuginProjects::photosCopiedLater(int cardIndex, const QVector<CopiedPhoto>& copies, const QVariantMap& settings)
{
    {
        const std::lock_guard<std::mutex> lock(laterMutex);
        later.push_back({cardIndex, copies, settings});
        // The thread is started by the first call that needs it. Testing and starting under
        // laterMutex keeps two cards from each starting one.
        if (!writer.joinable()) {
            try {
                writer = std::thread([this] { writeLater(); });
            } catch (const std::system_error&) {
                // The lock has been held since the push, so the last entry is still this call's
                // own.
                later.pop_back(); // no thread to be had: written here
            }
        }
        if (writer.joinable()) {
            laterQueued.notify_one();
            return;
        }
    }
    // Reached only without a thread, on the caller's thread and after the lock's block has ended,
    // so the other cards are not held up by the writing.
    photosCopied(cardIndex, copies, settings);
}

void HuginProjects::writeLater()
{
    for (;;) {
        std::vector<Later> calls;
        {
            std::unique_lock<std::mutex> lock(laterMutex);
            // The condition is tested before sleeping and after each waking, so a call queued
            // before the thread got here is not missed.
            laterQueued.wait(lock, [this] { return !later.empty() || writerStops; });
            // An empty queue after the wait means that a stop was asked for. With calls still
            // queued the thread carries on, so a stop never drops them.
            if (later.empty())
                return;
            // Taking the whole queue in one swap lets the cards add new calls while these are
            // being written.
            calls.swap(later);
        }
        // One call per card for all that waited: its complete takes are written and flushed together.
        QMap<int, Later> byCard;
        for (Later& call : calls) {
            Later& merged = byCard[call.cardIndex];
            merged.cardIndex = call.cardIndex;
            merged.copies += call.copies;
            // The settings of a card's latest call apply to all its merged copies. Cards stay
            // apart because photosCopied checks file names against the card's number.
            merged.settings = call.settings;
        }
        for (const Later& call : qAsConst(byCard))
            photosCopied(call.cardIndex, call.copies, call.settings);
    }
}

void HuginProjects::waitForWriter()
{
    {
        const std::lock_guard<std::mutex> lock(laterMutex);
        if (!writer.joinable())
            return;
        writerStops = true;
    }
    laterQueued.notify_one();
    // Joined without laterMutex, which the thread needs to fetch the remaining calls; holding it
    // here would block both for good.
    writer.join();
    const std::lock_guard<std::mutex> lock(laterMutex);
    writer = std::thread();
    // Cleared so that a later job can start a new thread. Left true, it would make that thread end
    // as soon as its queue ran empty.
    writerStops = false;
}

void HuginProjects::photoCopied(int cardIndex, const QString& copyPath, const QVariantMap& settings)
{
    // The empty size makes makeProjectText read it from the picture.
    photosCopied(cardIndex, {{copyPath, QSize()}}, settings);
}

void HuginProjects::photosCopied(int cardIndex, const QVector<CopiedPhoto>& copied, const QVariantMap& settings)
{
    // The takes whose three JPG copies this job has now named; each is written by this call alone.
    QVector<Project> complete;
    {
        QMutexLocker lock(&mutex);
        for (const CopiedPhoto& photo : copied) {
            const QFileInfo copy(photo.copyPath);
            const QString fileName = copy.fileName();
            // The extension in any case, as the card named it.
            const QString ext = QLatin1Char('.') + copy.suffix();
            const bool isJpg = ext.compare(jpg, Qt::CaseInsensitive) == 0 ||
                               ext.compare(QLatin1String(".jpeg"), Qt::CaseInsensitive) == 0;
            // DNG copies are let through because their take has to be in waiting for finishJob,
            // although they never complete it here.
            if (!isJpg && ext.compare(dng, Qt::CaseInsensitive) != 0)
                continue;
            const QString camera = QStringLiteral("_cam") + QString::number(cardIndex) + ext;
            // For card 2, "IMG_0042_reef_cam2.JPG" ends with "_cam2.JPG" and leaves the name
            // "IMG_0042_reef". A name with nothing before the ending is skipped, and the range of
            // cardIndex protects the array access below.
            if (!fileName.endsWith(camera) || fileName.size() == camera.size() || cardIndex < 1 || cardIndex > 3)
                continue;
            const QString folder = copy.absolutePath();
            const QString name = fileName.left(fileName.size() - camera.size());
            // The full path is the key, so takes of the same name in different folders stay
            // separate.
            const QString projectPath = QDir(folder).filePath(name + QStringLiteral("_hugin.pto"));
            auto found = waiting.find(projectPath);
            if (found == waiting.end()) {
                Take take;
                take.folder = folder;
                take.name = name;
                take.projectPath = projectPath;
                found = waiting.insert(projectPath, take);
            }
            Take& take = found.value();
            (isJpg ? take.jpgExt : take.dngExt) = ext;
            if (!isJpg)
                continue;
            // Stored by camera rather than counted, so the same copy reported twice does not
            // complete a take.
            take.jpgCopies[cardIndex - 1] = photo.copyPath;
            take.jpgSizes[cardIndex - 1] = photo.size;
            if (std::any_of(take.jpgCopies.begin(), take.jpgCopies.end(),
                            [](const QString& path) { return path.isEmpty(); }))
                continue;
            Project project;
            project.take = take.name;
            project.path = take.projectPath;
            project.copies = QStringList(take.jpgCopies.begin(), take.jpgCopies.end());
            project.sizes = QVector<QSize>(take.jpgSizes.begin(), take.jpgSizes.end());
            complete.append(project);
            // Removed under the same lock that found the take complete, so no other call can pick
            // it up. This also destroys what take refers to, so its values are copied into project
            // first.
            waiting.erase(found);
        }
    }
    if (complete.isEmpty())
        return;
    bool nominalYaws = false;
    for (Project& project : complete) {
        // Checked before any picture is read, since a take that has its project needs no sizes.
        project.there = QFileInfo::exists(project.path);
        if (!project.there)
            makeProjectText(project, settings, &nominalYaws);
    }
    tellNominalYaws(nominalYaws);
    QVector<WrittenProject> wrote;
    writeProjects(cardIndex, complete, &wrote);
    // A take that cannot get its project is told about once, at the job's end.
    QMutexLocker lock(&mutex);
    written += wrote;
    for (const Project& project : qAsConst(complete)) {
        if (project.problem.isEmpty())
            continue;
        // The failed take goes back without its copies and sizes, so finishJob looks for the files
        // again, reads their sizes afresh and makes a second attempt before anything is logged.
        Take take;
        const QFileInfo first(project.copies.first());
        take.folder = first.absolutePath();
        take.name = project.take;
        take.projectPath = project.path;
        take.jpgExt = QLatin1Char('.') + first.suffix();
        waiting.insert(project.path, take);
    }
}

void HuginProjects::finishJob(int cardIndex, const QVariantMap& settings)
{
    // Must come before the swap: the thread may still complete takes, or put failed ones back into
    // waiting.
    waitForWriter();
    QMap<QString, Take> takes;
    {
        QMutexLocker lock(&mutex);
        takes.swap(waiting);
    }
    QVector<Project> projects;
    bool nominalYaws = false;
    for (const Take& take : qAsConst(takes)) {
        if (QFileInfo::exists(take.projectPath))
            continue;
        // Looked up on disk by name rather than in jpgCopies, so copies left by an earlier job
        // count too.
        const QStringList jpgs = copiesOf(take.folder, take.name, take.jpgExt);
        const QStringList dngs = copiesOf(take.folder, take.name, take.dngExt);
        const QList<int> missingJpgs = missingCameras(jpgs);
        const QList<int> missingDngs = missingCameras(dngs);
        // With JPGs from cameras 1 and 2 and a DNG from camera 3, the missing lists are {3} and
        // {1, 2}. They share no camera, so the take is reported as mixed and not as lacking a
        // picture.
        QList<int> missingBoth;
        for (int camera : missingJpgs) {
            if (missingDngs.contains(camera))
                missingBoth << camera;
        }
        Project project;
        project.take = take.name;
        project.path = take.projectPath;
        if (missingJpgs.isEmpty()) {
            project.copies = jpgs;
            for (int i = 0; i < 3; ++i) // what this job read of them, for the copies it named
                project.sizes.append(take.jpgCopies[i] == jpgs.at(i) ? take.jpgSizes[i] : QSize());
        } else if (missingDngs.isEmpty()) {
            // No sizes are passed on, so each is read from its DNG.
            project.copies = dngs;
        } else if (!missingBoth.isEmpty()) {
            project.problem = QStringLiteral("no picture from ") + cameraList(missingBoth);
        } else {
            project.problem = QStringLiteral("its pictures are neither all JPG nor all DNG");
        }
        if (project.problem.isEmpty())
            makeProjectText(project, settings, &nominalYaws);
        projects.append(project);
    }
    tellNominalYaws(nominalYaws);
    QVector<WrittenProject> wrote;
    writeProjects(cardIndex, projects, &wrote);
    {
        QMutexLocker lock(&mutex);
        written += wrote;
    }
    // Logged after writing, because writeProjects can add problems of its own.
    for (const Project& project : qAsConst(projects)) {
        if (!project.problem.isEmpty())
            qWarning().noquote() << QStringLiteral("No Hugin project for %1: %2.").arg(project.take, project.problem);
    }
    toldNominalYaws = false;
}

QVector<WrittenProject> HuginProjects::takeWritten()
{
    QMutexLocker lock(&mutex);
    // Leaves the list empty, so the next call returns only projects written after this one.
    return std::exchange(written, {});
}

void HuginProjects::tellNominalYaws(bool nominal)
{
    // exchange returns the old value and sets the flag in one step, so of several threads arriving
    // together just one logs. When nominal is false the flag is not touched.
    if (nominal && !toldNominalYaws.exchange(true))
        qWarning().noquote() << QStringLiteral("Camera angles are not set: all three cameras face the same way. The "
                                               "Hugin projects place them 120 degrees apart until they are set.");
}
