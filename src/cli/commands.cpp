/*
 * Implements the subcommands of the command line and the table that describes them. Each command
 * pairs an optional check, which tests option values, with a run function, which resolves ports
 * and paths from the Invocation and then prints a list or hands over to the JobRunner. Bad option
 * values leave as a thrown UsageError, while a missing folder, template, port or file found by a
 * run function here is printed and returned as ExitNotStarted before the job is called. Option
 * values are parsed again by the run function, since a check returns nothing and keeps nothing.
 * The handlers sit in an unnamed namespace, so other sources reach them through the table's
 * function pointers.
 */
#include "commands.h"

#include "cardpreparation.h"
#include "copyjob.h"
#include "drives.h"
#include "jobchecks.h"
#include "jobs.h"
#include "output.h"
#include "paths.h"
#include "pmvxcomms.h"
#include "sensormatch.h"
#include "templatecatalogue.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

#include <functional>

// Leaves by exception and never returns, which lets value-returning parsers such as numberOption()
// call it in an error branch without a return after it. A caller must therefore not hold anything
// that needs manual release.
void usageError(const QString& message)
{
    throw UsageError{message};
}

// An absolute path keeps its place and a relative one is joined to workingDirectory, not to the
// process's current folder; cleanPath then folds "." and "..". With workingDirectory /media/trip,
// "../day1" becomes /media/day1. An empty string gives the working directory itself, so options
// that may be empty need a test before they come here.
QString Invocation::path(const QString& given) const
{
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(given));
}

namespace {

// One pattern serves both for writing the current time and for checking a typed one, so both forms
// reach the controller job in the same layout. The usage message and the help text spell the
// pattern out again and must change with it.
const QString clockFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// ---- cards, ports ----------------------------------------------------------

int listCards(const Invocation&, Output& output, JobRunner&)
{
    // An empty list is no failure: the loop prints nothing and the command still ends with
    // ExitDone.
    const QVariantList drives = listDrives();
    // The selection takes the whole list at once and is read back by index: cards.at(i) belongs to
    // drives.at(i). Filtering or sorting one of the two lists alone would give drives the wrong
    // card number.
    const QVector<int> cards = selectCards(drives);
    for (int i = 0; i < drives.size(); ++i) {
        const QJsonObject drive = drives.at(i).toJsonObject();
        const QString path = drive.value(QStringLiteral("key")).toString();
        const QString label = drive.value(QStringLiteral("value")).toString();
        const int card = cards.at(i);
        // Each record carries a JSON object and a tab-separated text line for the same drive. The
        // text shows "-" when no card number above 0 was selected, so the third column is never
        // blank, while the JSON keeps the number itself.
        output.record(
            {{QStringLiteral("type"), QStringLiteral("card")},
             {QStringLiteral("path"), path},
             {QStringLiteral("label"), label},
             {QStringLiteral("card"), card}},
            QStringList{path, label, card > 0 ? QStringLiteral("card %1").arg(card) : QStringLiteral("-")}.join(
                QLatin1Char('\t')));
    }
    return ExitDone;
}

// The JSON object and the text line differ on purpose in content: the manufacturer appears in the
// object but not in the four text columns. Adding it to the text in the middle would shift the
// columns for scripts that split on tabs.
int listPorts(const Invocation&, Output& output, JobRunner&)
{
    for (const QVariant& device : PMVXComms::getDevices()) {
        const QJsonObject port = device.toJsonObject();
        // A key the device object lacks reads as an empty string, so a port without, say, a serial
        // number still prints all its tab-separated columns.
        const auto field = [&port](const char* name) { return port.value(QLatin1String(name)).toString(); };
        output.record({{QStringLiteral("type"), QStringLiteral("port")},
                       {QStringLiteral("name"), field("name")},
                       {QStringLiteral("path"), field("location")},
                       {QStringLiteral("description"), field("description")},
                       {QStringLiteral("manufacturer"), field("manufacturer")},
                       {QStringLiteral("serial"), field("serial")}},
                      QStringList{field("name"), field("location"), field("description"), field("serial")}.join(
                          QLatin1Char('\t')));
    }
    return ExitDone;
}

// A port as the window's lists name it; a listed port's device path names it too.
QString portName(const QString& given)
{
    // The device list is fetched anew on each call and compared by exact text. If an entry has
    // location "/dev/ttyACM0" and name "ttyACM0", the path is turned into the name.
    for (const QVariant& device : PMVXComms::getDevices()) {
        const QJsonObject port = device.toJsonObject();
        if (port.value(QStringLiteral("location")).toString() == given)
            return port.value(QStringLiteral("name")).toString();
    }
    // Text that matches no location comes back unchanged, which covers both a name from the list
    // and a port that does not exist. The result is therefore no proof that the port is there;
    // firmware() tests that itself.
    return given;
}

// ---- copy ------------------------------------------------------------------

void checkCopy(const Invocation& invocation)
{
    // Only the first three arguments are cards; taking them out with mid() keeps a DEST written as
    // "-" from being counted. "- - - out" is refused, "- B - out" goes on with card 2 alone.
    if (invocation.arguments.mid(0, 3).count(QStringLiteral("-")) == 3)
        usageError(QStringLiteral("every card is \"-\": nothing to copy"));
    // Without this test findTemplate() would silently let --no-template win, because it looks at
    // that option first.
    if (invocation.has(QStringLiteral("template")) && invocation.has(QStringLiteral("no-template")))
        usageError(QStringLiteral("--template and --no-template exclude each other"));
    // has() is true for an option with an empty value too, as in "--template=", so presence and
    // emptiness are tested separately.
    if (invocation.has(QStringLiteral("template")) && invocation.values.value(QStringLiteral("template")).isEmpty())
        usageError(QStringLiteral("--template needs a file or a name"));
    // An empty value would resolve to the working directory in Invocation::path(), and the second
    // copies would be aimed at a folder nobody named.
    if (invocation.has(QStringLiteral("backup")) && invocation.values.value(QStringLiteral("backup")).isEmpty())
        usageError(QStringLiteral("--backup needs a folder"));
}

// A template given as a file, or by its name in the template catalogue ("Reef rig" or
// "Reef rig.kava"); without one, the catalogue's first, which the window offers first.
bool findTemplate(const Invocation& invocation, QString* path, QString* error)
{
    // True means "no error", not "found": here *path stays as the caller left it, which in copy()
    // is the empty string, and that is what goes on to the job as the template path.
    if (invocation.has(QStringLiteral("no-template")))
        return true;
    const QVariantList catalogue = listTemplates();
    // With no option given, an empty catalogue is not an error either; *path then stays empty just
    // as with --no-template. Otherwise the order of listTemplates() decides which template is
    // used.
    if (!invocation.has(QStringLiteral("template"))) {
        if (!catalogue.isEmpty())
            *path = catalogue.first().toJsonObject().value(QStringLiteral("key")).toString();
        return true;
    }
    const QString given = invocation.values.value(QStringLiteral("template"));
    // A file on disk is tried before the catalogue, so a file in the working directory called
    // "Reef rig" hides a catalogue entry of that name. isFile() keeps a folder of the same name
    // from being taken as a template.
    if (QFileInfo(invocation.path(given)).isFile()) {
        *path = invocation.path(given);
        return true;
    }
    // A name must match exactly, either the entry's shown value or the file name at the end of its
    // key. The first match wins, so with two equal names the catalogue's order decides.
    for (const QVariant& entry : catalogue) {
        const QJsonObject t = entry.toJsonObject();
        const QString key = t.value(QStringLiteral("key")).toString();
        if (t.value(QStringLiteral("value")).toString() == given || QFileInfo(key).fileName() == given) {
            *path = key;
            return true;
        }
    }
    *error =
        QStringLiteral("Error: No template \"%1\": no such file, and no such name in %2").arg(given, getTemplateDir());
    return false;
}

// The three card arguments ("-" for none) as folders; each that refusal refuses is told, and false returned.
bool givenCards(const Invocation& invocation, Output& output, QMap<int, QString>* cards,
                const std::function<QString(const QString& folder)>& refusal)
{
    // A refusal is remembered instead of returned at once, so one run reports the problems of all
    // three cards and the user can correct them together.
    bool refused = false;
    // Cards count from 1 and arguments from 0, hence card - 1. The at() call needs at least three
    // positional arguments; the commands that come here declare 4 and 3 in the table.
    for (int card = 1; card <= 3; ++card) {
        const QString given = invocation.arguments.at(card - 1);
        // A skipped card gets no entry, and the others keep their own numbers: "A - C" gives the
        // keys 1 and 3, not 1 and 2. Renumbering would attach card 3's files to camera 2.
        if (given == QLatin1String("-"))
            continue;
        const QString folder = invocation.path(given);
        const QString reason = refusal(folder);
        if (!reason.isEmpty()) {
            // The reason and the typed path are filled in by one two-argument arg() call. Chained
            // single calls would search the inserted reason for place markers as well, so a folder
            // name containing something like "%3" could garble the message.
            const QString text = QStringLiteral("Card %1: Error: %2 (%3)").arg(card).arg(reason, given);
            // The same text goes to Qt's message log and to the command's own error output; the
            // other refusals in these commands do both as well.
            qWarning() << text;
            output.error(text);
            refused = true;
        }
        // The folder is entered even when it was just refused, so the map may be used only after a
        // return of true. Both callers stop on false.
        cards->insert(card, folder);
    }
    return !refused;
}

// Checks run from the template through the backup folder to the cards, and each failure ends with
// ExitNotStarted before jobs.copy() is reached. A new precondition belongs above that call.
int copy(const Invocation& invocation, Output& output, JobRunner& jobs)
{
    const QString target = invocation.path(invocation.arguments.at(3));
    // An option that was not given reads as an empty string here, which stands for no project
    // name.
    const QString project = invocation.values.value(QStringLiteral("project"));
    QString templatePath, error;
    if (!findTemplate(invocation, &templatePath, &error)) {
        qWarning() << error;
        output.error(error);
        return ExitNotStarted;
    }
    // The has() test keeps "no backup" as an empty string. Passing the missing value through
    // path() would turn it into the working directory.
    const QString backup = invocation.has(QStringLiteral("backup"))
                               ? invocation.path(invocation.values.value(QStringLiteral("backup")))
                               : QString();
    // This runs without a backup too, with an empty second argument; the copy goes on only when
    // the answer is empty.
    const QString backupProblem = backupFolderProblem(target, backup);
    if (!backupProblem.isEmpty()) {
        const QString text = QStringLiteral("Error: ") + backupProblem;
        qWarning() << text;
        output.error(text);
        return ExitNotStarted;
    }

    // Every card is checked before any starts, so that a mistyped folder copies nothing.
    QMap<int, QString> cards;
    // The lambda captures by reference, which holds because givenCards() calls it during this
    // statement, while target and project still exist. It must not be stored for later use.
    if (!givenCards(invocation, output, &cards,
                    [&](const QString& folder) { return copyCardRefusal(folder, target, project); }))
        return ExitNotStarted;
    return jobs.copy(cards, target, backup, templatePath, project, invocation.has(QStringLiteral("copy-again")));
}

// ---- erase-cards -------------------------------------------------------------

void checkEraseCards(const Invocation& invocation)
{
    // All three arguments are cards here. One real folder is enough to pass: "- - C" goes on with
    // card 3 alone.
    if (invocation.arguments.mid(0, 3).count(QStringLiteral("-")) == 3)
        usageError(QStringLiteral("every card is \"-\": nothing to erase"));
    // The order decides which message appears: "--force --prepare-only" without --yes stops here,
    // and the same with --yes added gets past this test and stops at the next one. --prepare-only
    // together with --yes is accepted.
    if (invocation.has(QStringLiteral("force")) && !invocation.has(QStringLiteral("yes")))
        usageError(QStringLiteral("--force erases only with --yes"));
    if (invocation.has(QStringLiteral("force")) && invocation.has(QStringLiteral("prepare-only")))
        usageError(QStringLiteral("--prepare-only erases nothing: --force has no use with it"));
}

int eraseCards(const Invocation& invocation, Output& output, JobRunner& jobs)
{
    // Every card is looked at before any is checked, so that a mistyped folder erases nothing.
    QMap<int, QString> cards;
    // Each folder passes two tests, in order: it must exist as a folder, and it must not be one
    // that isProtectedFolder() names. One refusal among the three keeps the whole job from
    // starting, including for cards that passed.
    if (!givenCards(invocation, output, &cards, [](const QString& folder) {
            if (!QFileInfo(folder).isDir())
                return QStringLiteral("No such folder");
            if (isProtectedFolder(folder))
                return QStringLiteral("A system or home folder is never erased");
            return QString();
        }))
        return ExitNotStarted;
    // Three bools follow one another: prepare only, confirmed, forced. Swapping two of them still
    // compiles, and here that could turn a check into an erase, so compare the order with the
    // JobRunner declaration when changing either.
    return jobs.eraseCards(cards, invocation.has(QStringLiteral("prepare-only")), invocation.has(QStringLiteral("yes")),
                           invocation.has(QStringLiteral("force")));
}

// ---- controller ------------------------------------------------------------

int download(const Invocation& invocation, Output&, JobRunner& jobs)
{
    // The port goes through portName() and not path(), since a bare port name would otherwise be
    // joined to the working directory. DEST does need path().
    return jobs.download(portName(invocation.arguments.at(0)), invocation.path(invocation.arguments.at(1)),
                         invocation.values.value(QStringLiteral("project")));
}

// Shared by erase-memory and reset as their check. Because it stands in the table and not in the
// run functions, a new command that needs confirmation has to name it in its own entry.
void checkConfirmed(const Invocation& invocation)
{
    if (!invocation.has(QStringLiteral("yes")))
        usageError(QStringLiteral("this cannot be undone: add --yes to go ahead"));
}

// --yes is not passed on, as checkConfirmed() has already refused a command line without it. What
// goes on is --force, which is a separate decision: confirming the erase does not by itself accept
// losing datasets that were not downloaded.
int eraseMemory(const Invocation& invocation, Output&, JobRunner& jobs)
{
    return jobs.eraseMemory(portName(invocation.arguments.at(0)), invocation.has(QStringLiteral("force")));
}

int reset(const Invocation& invocation, Output&, JobRunner& jobs)
{
    return jobs.reset(portName(invocation.arguments.at(0)));
}

// The port and the file are looked at first, so that a mistyped name starts no firmware tool.
int firmware(const Invocation& invocation, Output& output, JobRunner& jobs)
{
    // After portName() this may be a bare name or a full path. The /dev test below handles both,
    // because absoluteFilePath() returns an absolute path unchanged: "ttyACM0" is looked up as
    // /dev/ttyACM0, while "/tmp/port" stays as it is.
    const QString port = portName(invocation.arguments.at(0));
    const QString file = invocation.path(invocation.arguments.at(1));
    QString error;
    // A listed port is a name below /dev, one from "SerialPorts" a full path.
    if (!QFileInfo::exists(QDir(QStringLiteral("/dev")).absoluteFilePath(port)))
        error = QStringLiteral("Error: No such port %1.").arg(invocation.arguments.at(0));
    else if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable())
        error = QStringLiteral("Error: Cannot read the firmware file %1.").arg(file);
    // The two tests form an else-if chain, so a run with both a wrong port and a wrong file names
    // the port alone. The message quotes the port as typed but the file as resolved, which shows
    // where a relative path led.
    if (!error.isEmpty()) {
        qWarning() << error;
        output.error(error);
        return ExitNotStarted;
    }
    return jobs.firmware(port, file);
}

// A number within the range the window's slider offers.
double numberOption(const Invocation& invocation, const QString& name, double low, double high)
{
    // The C locale makes the decimal sign a point whatever the system's language, so "0.5" means
    // the same in a script on every computer. An option that was not given reads as empty text and
    // fails the conversion, so callers test has() first.
    bool ok = false;
    const double value = QLocale::c().toDouble(invocation.values.value(name), &ok);
    // Both limits are themselves accepted: for --video-interval, 0.2 and 10 pass while 0.1 and
    // 10.5 end in a usage error.
    if (!ok || value < low || value > high)
        usageError(QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                       .arg(name, QString::number(low), QString::number(high), invocation.values.value(name)));
    return value;
}

// Collects what was asked for as pairs of a flag and a value, so that "LED off" (hasLed true, led
// 0) differs from "LED not mentioned" (hasLed false). The limits used here are repeated in the
// help texts of the table, and both places need the same change.
SettingsChanges settingsChanges(const Invocation& invocation)
{
    SettingsChanges changes;
    if (invocation.has(QStringLiteral("led"))) {
        // The text is compared before it is converted, so "01", "on" or an empty value is refused
        // and toInt() sees nothing but 0 or 1.
        const QString led = invocation.values.value(QStringLiteral("led"));
        if (led != QLatin1String("0") && led != QLatin1String("1"))
            usageError(QStringLiteral("--led takes 0 or 1, not \"%1\"").arg(led));
        changes.hasLed = true;
        changes.led = led.toInt();
    }
    // The single "=" is meant: it stores whether the option was given and tests the result in one
    // go, and the extra parentheses mark that for the compiler. Changing it to "==" would leave
    // the flag unset, and the value would not be marked as given.
    if ((changes.hasVideoInterval = invocation.has(QStringLiteral("video-interval"))))
        changes.videoInterval = numberOption(invocation, QStringLiteral("video-interval"), 0.2, 10);
    if ((changes.hasPhotoInterval = invocation.has(QStringLiteral("photo-interval"))))
        changes.photoInterval = numberOption(invocation, QStringLiteral("photo-interval"), 5, 120);
    if ((changes.hasPhotoTimeout = invocation.has(QStringLiteral("photo-timeout"))))
        changes.photoTimeout = numberOption(invocation, QStringLiteral("photo-timeout"), 5, 360);
    // "now" is read at the moment of this call. The function runs once for the check and again for
    // the job, and the second reading is the one passed on.
    if ((changes.hasClock = invocation.has(QStringLiteral("clock")))) {
        const QString clock = invocation.values.value(QStringLiteral("clock"));
        if (clock == QLatin1String("now")) {
            // Local time, without a zone in the text.
            changes.clock = QDateTime::currentDateTime().toString(clockFormat);
        } else if (QDateTime::fromString(clock, clockFormat).isValid()) {
            // The typed text is passed on as it stands; parsing it only proves that it names a
            // real date and time. "2023-02-30 10:00:00" has the right shape but no such day, so it
            // falls to the usage error.
            changes.clock = clock;
        } else {
            usageError(QStringLiteral("--clock takes now or \"yyyy-MM-dd hh:mm:ss\", not \"%1\"").arg(clock));
        }
    }
    return changes;
}

void checkSettings(const Invocation& invocation)
{
    // The result is dropped on purpose: the call is made for the UsageError it may throw, before a
    // port is opened. settings() builds the changes again.
    settingsChanges(invocation);
}

int settings(const Invocation& invocation, Output&, JobRunner& jobs)
{
    // Without options every has-flag is false; the job is called all the same, and the flags tell
    // it there is nothing to change.
    return jobs.settings(portName(invocation.arguments.at(0)), settingsChanges(invocation));
}

// ---- match-sensors -----------------------------------------------------------

double tolerance(const Invocation& invocation)
{
    const QString name = QStringLiteral("tolerance");
    // The default of 2 seconds is also written in the option's help text. An explicit 0 is
    // allowed.
    return invocation.has(name) ? numberOption(invocation, name, 0, 3600) : 2.0;
}

// Negative: the INI file's, as in the window.
int maxOffset(const Invocation& invocation)
{
    const QString name = QStringLiteral("max-offset");
    // A typed negative number is refused below, so -1 is free to mean "not given" and cannot be
    // confused with a user's value.
    if (!invocation.has(name))
        return -1;
    const QString text = invocation.values.value(name);
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // toInt() clears ok for fractions such as "1.5", for empty text and for numbers too large for
    // an int, so overflow ends in the same usage error as letters do. Both 0 and
    // maxClockOffsetLimit itself are accepted.
    if (!ok || seconds < 0 || seconds > maxClockOffsetLimit)
        usageError(QStringLiteral("--max-offset takes a whole number of seconds from 0 to %1, not \"%2\"")
                       .arg(maxClockOffsetLimit)
                       .arg(text));
    return seconds;
}

// Empty: found from the data.
QString clockOffset(const Invocation& invocation)
{
    // The result is text because 0 and negative numbers are real offsets, which leaves the empty
    // string as the mark for "not given". "--offset 0" thus returns "0" and differs from leaving
    // the option out.
    const QString name = QStringLiteral("offset");
    if (!invocation.has(name))
        return QString();
    const QString text = invocation.values.value(name);
    qint64 seconds = 0;
    if (!parseClockOffset(text, &seconds))
        usageError(QStringLiteral("--offset takes a whole number of seconds, the cameras behind the controller "
                                  "(negative: ahead), not \"%1\"")
                       .arg(text));
    // Writing the parsed number back gives the job one plain decimal form, whatever spelling
    // parseClockOffset() accepted.
    return QString::number(seconds);
}

// Called for their usage errors alone, with the values thrown away; matchSensors() calls the same
// three again. With several bad options the first in this order is the one reported. An option
// added to the command needs its parser here too, or a bad value would surface only once the
// command runs.
void checkMatchSensors(const Invocation& invocation)
{
    tolerance(invocation);
    maxOffset(invocation);
    clockOffset(invocation);
}

int matchSensors(const Invocation& invocation, Output&, JobRunner& jobs)
{
    // The order differs from that of the check: the fixed offset comes before the largest one
    // searched. Each carries its own "not given" mark, an empty string and -1, and both are passed
    // on unchanged.
    return jobs.matchSensors(invocation.path(invocation.arguments.at(0)), invocation.path(invocation.arguments.at(1)),
                             tolerance(invocation), invocation.has(QStringLiteral("force")), clockOffset(invocation),
                             maxOffset(invocation));
}

// ---- stitch ------------------------------------------------------------------

int stitch(const Invocation& invocation, Output&, JobRunner& jobs)
{
    // Each kind is wanted when it is named or when the other is not. Neither option gives true and
    // true, --photos alone gives true and false, --videos alone false and true, and both together
    // true and true again.
    const bool photos = invocation.has(QStringLiteral("photos"));
    const bool videos = invocation.has(QStringLiteral("videos"));
    return jobs.stitch(invocation.path(invocation.arguments.at(0)), photos || !videos, videos || !photos);
}

// ---- verify ------------------------------------------------------------------

int verify(const Invocation& invocation, Output&, JobRunner& jobs)
{
    // DEST is resolved here but not tested; its existence is left to the job, whose return value
    // becomes the exit status.
    return jobs.verify(invocation.path(invocation.arguments.at(0)));
}

} // namespace

// Entries are filled by position in the order of CommandSpec's fields: texts, options, argument
// count, check, run. A field inserted in the middle of the struct shifts all of them. The count
// must cover the highest index its run function reads: copy() reads arguments.at(3), so it
// declares 4. A nullptr check means there are no option values to test beforehand.
const QList<CommandSpec>& commandSpecs()
{
    // One text shared by the --project option of copy and download, so that the two cannot drift
    // apart.
    const QString project = QStringLiteral("the project name the file names carry (none when not given)");
    // Built once, on the first call, and kept until the process ends, so references and pointers
    // to entries stay valid between calls. The list is const because all callers share it.
    static const QList<CommandSpec> specs = {
        {QStringLiteral("cards"),
         QString(),
         QStringLiteral("list the volumes offered as cards"),
         QStringLiteral("Lists the volumes the window offers as cards: path, label, and the card the name rule "
                        "selects it for (\"360\" in the path or label, which ends in 1, 2 or 3), one per line, "
                        "separated by tabs."),
         {},
         0,
         nullptr,
         listCards},
        {QStringLiteral("ports"),
         QString(),
         QStringLiteral("list the serial ports offered for the controller"),
         QStringLiteral("Lists the serial ports the window offers for the controller: name, path, description "
                        "and serial number, one per line, separated by tabs. A PORT argument is a name or "
                        "path from this list; devices under other names are listed once they are in the INI "
                        "key \"SerialPorts\"."),
         {},
         0,
         nullptr,
         listPorts},
        {QStringLiteral("copy"),
         QStringLiteral("CARD1 CARD2 CARD3 DEST [--backup DIR] [--project NAME] [--template FILE|NAME | "
                        "--no-template] [--copy-again]"),
         QStringLiteral("copy the three cards' videos and photos into DEST"),
         QStringLiteral("Copies the videos and photos of the three cards into the folder DEST under names that "
                        "carry the project and camera number, never overwriting and checking every copy, and "
                        "writes a stitching project per take from the template. A card given as \"-\" is "
                        "skipped. Nothing starts when a card folder is missing. A file that has a verified copy "
                        "in DEST already (the same card, path, size and time) is not copied again. With --backup "
                        "each file read from a card is written to DEST and to DIR, each copy checked on its own "
                        "drive; nothing starts when DIR is DEST, inside it or around it, or cannot be written."),
         {{QStringLiteral("backup"), QStringLiteral("DIR"),
           QStringLiteral("a backup folder (on another drive) that gets a second copy of every file")},
          {QStringLiteral("project"), QStringLiteral("NAME"), project},
          {QStringLiteral("template"), QStringLiteral("FILE|NAME"),
           QStringLiteral("the stitching template: a .kava file, or a name from the templates folder (the "
                          "first in that folder when not given)")},
          {QStringLiteral("no-template"), QString(), QStringLiteral("write no stitching projects")},
          {QStringLiteral("copy-again"), QString(),
           QStringLiteral("copy also the files already copied into DEST (and DIR), under new numbered names")}},
         4,
         checkCopy,
         copy},
        {QStringLiteral("erase-cards"),
         QStringLiteral("CARD1 CARD2 CARD3 [--prepare-only] [--yes] [--force]"),
         QStringLiteral("check that every file on the cards has a verified copy, then erase and prepare them"),
         QStringLiteral("Checks, as the window's Erase Cards does, that every file on each card has a verified "
                        "copy: a copy recorded by a copy job, read again now from its device with the recorded "
                        "XXH64, of a card file that, read again now, has that XXH64 too. Prints per card how many "
                        "files have no verified copy and names up to ten. With --yes it then erases the cards whose "
                        "files all have verified copies and gives them what a prepared card carries (the sync "
                        "configuration, the marker files, the AutoRun file); a card with files that have none is "
                        "refused unless --force is given too. A card given as \"-\" is left alone. Exits with 0 "
                        "when every card was erased (or, without --yes, every file has a verified copy), 1 when a "
                        "card was refused or not prepared in full, and 3 when a card folder is missing."),
         {{QStringLiteral("prepare-only"), QString(),
           QStringLiteral("erase nothing and check nothing: only write the prepared card's files")},
          {QStringLiteral("yes"), QString(), QStringLiteral("confirm: erase the cards; this cannot be undone")},
          {QStringLiteral("force"), QString(),
           QStringLiteral("with --yes, erase cards with files that have no verified copy too")}},
         3,
         checkEraseCards,
         eraseCards},
        {QStringLiteral("download"),
         QStringLiteral("PORT DEST [--project NAME]"),
         QStringLiteral("download the controller's datasets into CSV files in DEST"),
         QStringLiteral("Downloads the datasets the controller on PORT has logged into one CSV file per "
                        "logging period in the folder DEST, never replacing a file. The datasets stay in the "
                        "controller (see erase-memory)."),
         {{QStringLiteral("project"), QStringLiteral("NAME"), project}},
         2,
         nullptr,
         download},
        {QStringLiteral("erase-memory"),
         QStringLiteral("PORT --yes [--force]"),
         QStringLiteral("erase the controller's logged datasets"),
         QStringLiteral("Erases the datasets the controller on PORT has logged, once a complete download holds all "
                        "of them: the controller's dataset count must be that of its last complete download, whose "
                        "files must all still be there with their hashes. Otherwise nothing is erased and the exit "
                        "status is 1."),
         {{QStringLiteral("yes"), QString(), QStringLiteral("confirm: the datasets cannot be restored")},
          {QStringLiteral("force"), QString(),
           QStringLiteral("erase even datasets that no complete download holds: they are lost")}},
         1,
         checkConfirmed,
         eraseMemory},
        {QStringLiteral("settings"),
         QStringLiteral("PORT [--led 0|1] [--video-interval S] [--photo-interval S] [--photo-timeout MIN] "
                        "[--clock now|\"yyyy-MM-dd hh:mm:ss\"]"),
         QStringLiteral("print the controller's settings, or change them"),
         QStringLiteral("Prints the settings of the controller on PORT. With any of the options it reads them "
                        "first, changes what is given and saves them all, as the window's Save Settings does; "
                        "the clock is saved as read unless --clock is given."),
         {{QStringLiteral("led"), QStringLiteral("0|1"), QStringLiteral("the record LED off or on")},
          {QStringLiteral("video-interval"), QStringLiteral("S"),
           QStringLiteral("the video logging interval in seconds, 0.2 to 10")},
          {QStringLiteral("photo-interval"), QStringLiteral("S"),
           QStringLiteral("the photo interval in seconds, 5 to 120")},
          {QStringLiteral("photo-timeout"), QStringLiteral("MIN"),
           QStringLiteral("the photo timeout in minutes, 5 to 360")},
          {QStringLiteral("clock"), QStringLiteral("now|TIME"),
           QStringLiteral("set the controller's clock to this computer's local time, or to the local time "
                          "TIME (\"yyyy-MM-dd hh:mm:ss\")")}},
         1,
         checkSettings,
         settings},
        {QStringLiteral("reset"),
         QStringLiteral("PORT --yes"),
         QStringLiteral("reset the controller's settings"),
         QStringLiteral("Resets the settings of the controller on PORT to the controller's defaults."),
         {{QStringLiteral("yes"), QString(), QStringLiteral("confirm: the settings cannot be restored")}},
         1,
         checkConfirmed,
         reset},
        {QStringLiteral("firmware"),
         QStringLiteral("PORT FILE.hex"),
         QStringLiteral("update the controller's firmware with FILE.hex"),
         QStringLiteral("Updates the firmware of the controller on PORT with the file FILE.hex, as the window's "
                        "Update Firmware... does, through the firmware tool (\"bootloader\") in the application's "
                        "utilities folder, and prints the tool's lines. Do not unplug the controller until it is "
                        "done. Exits with 0 when the tool reports the update done, 1 when it fails or prints "
                        "nothing for 10 minutes, and 3 when PORT or FILE.hex is missing."),
         {},
         2,
         nullptr,
         firmware},
        {QStringLiteral("match-sensors"),
         QStringLiteral("TAKES CSVFOLDER [--tolerance S] [--max-offset S | --offset S] [--force]"),
         QStringLiteral("tag the takes in TAKES with the sensor data of the CSV files in CSVFOLDER"),
         QStringLiteral("Matches the takes the copy job wrote below TAKES with the video and photo events in the "
                        "downloads' CSV files below CSVFOLDER, finding the offset between the cameras' clocks and "
                        "the controller's, and writes beside each matched take its sensor values "
                        "(\"<take>_sensors.json\", for a video \"<take>_sensors.csv\", for each photo copy an XMP "
                        "sidecar). Each take is matched only within the logging period that holds it. The offset is "
                        "taken only when at least 3 takes, and half of those inside the logged periods, line up "
                        "with events, and when no other offset fits as well: otherwise nothing is tagged, the end "
                        "names the offsets that fit, and the exit status is 1. The copies are never changed and no "
                        "file is replaced; takes left without an event are named in the log."),
         {{QStringLiteral("tolerance"), QStringLiteral("S"),
           QStringLiteral("seconds between a take and its event once the offset is applied, 0 to 3600 (2)")},
          {QStringLiteral("max-offset"), QStringLiteral("S"),
           QStringLiteral("the largest clock offset searched, either way, in seconds (the INI key "
                          "SensorMaxClockOffset, else 52200: 14 h 30 min)")},
          {QStringLiteral("offset"), QStringLiteral("S"),
           QStringLiteral("the clock offset, not searched: seconds the cameras are behind the controller, "
                          "negative when ahead")},
          {QStringLiteral("force"), QString(),
           QStringLiteral("rewrite the sensor files an earlier match wrote; in an XMP sidecar only the values the "
                          "match writes, keeping what photo editors added")}},
         2,
         checkMatchSensors,
         matchSensors},
        {QStringLiteral("stitch"),
         QStringLiteral("DEST [--photos] [--videos]"),
         QStringLiteral("stitch the photo and video takes in DEST into 360-degree panoramas and videos"),
         QStringLiteral("Stitches, as the window's Stitch Photos and Stitch Videos do, every photo take below DEST "
                        "that has a Hugin project and no \"<take>_pano.jpg\" yet, then every video take with its "
                        "three cameras' copies and no \"<take>_360.mp4\" yet; both when neither option is given. "
                        "Needs Hugin's command-line tools (hugin-tools, enblend). Exits with 0 when every take was "
                        "stitched, 1 when any was not, and 3 when the tools are missing."),
         {{QStringLiteral("photos"), QString(), QStringLiteral("stitch the photo takes")},
          {QStringLiteral("videos"), QString(), QStringLiteral("stitch the video takes")}},
         1,
         nullptr,
         stitch},
        {QStringLiteral("verify"),
         QStringLiteral("DEST"),
         QStringLiteral("check every copy in DEST against its manifests"),
         QStringLiteral("Reads again, from the device, every file that the copy jobs' manifests in DEST/ascmhl list "
                        "and compares its size and XXH64 with the listed ones; a file listed by several "
                        "manifests is compared with the latest. Each file that is missing or differs, and each "
                        "manifest that is missing or has changed since it was written, is reported. Exits with 0 "
                        "when every listed file is present and equal, 1 when any is not, and 3 when DEST or its "
                        "manifests are missing."),
         {},
         1,
         nullptr,
         verify},
    };
    return specs;
}
