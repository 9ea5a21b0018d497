#include "cli.h"

#include "appscreen.h"
#include "commands.h"
#include "jobs.h"
#include "logging.h"
#include "output.h"
#include "paths.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString program = QStringLiteral("marovex360");

void discardMessage(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg)
        std::abort();
}

const CommandSpec* findCommand(const QString& name)
{
    for (const CommandSpec& spec : commandSpecs()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

// Two columns, as help2man reads them: the term from column 2, its text from column 30.
QString helpRow(const QString& term, const QString& text)
{
    const int column = 30;
    QString row = QStringLiteral("  ") + term;
    row += row.size() < column - 1 ? QString(column - row.size(), QLatin1Char(' '))
                                   : QStringLiteral("\n") + QString(column, QLatin1Char(' '));
    return row + text + QLatin1Char('\n');
}

QString commonOptionRows(bool withVersion)
{
    QString rows = helpRow(QStringLiteral("--json"), QStringLiteral("print every report as one JSON object per line"));
    rows += helpRow(QStringLiteral("-h, --help"), QStringLiteral("print this help and exit"));
    if (withVersion)
        rows += helpRow(QStringLiteral("--version"), QStringLiteral("print the version and exit"));
    return rows;
}

// The synopsis without its options: "CARD1 CARD2 CARD3 DEST".
QString positionalSynopsis(const CommandSpec& spec)
{
    return spec.synopsis.section(QLatin1String(" ["), 0, 0).section(QLatin1String(" --"), 0, 0);
}

QString usageLine(const CommandSpec& spec)
{
    return QStringLiteral("Usage: %1 %2%3 [--json]\n")
        .arg(program, spec.name, spec.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + spec.synopsis);
}

QString optionRows(const CommandSpec& spec)
{
    QString rows;
    for (const OptionSpec& option : spec.options) {
        const QString term = QStringLiteral("--") + option.name +
                             (option.valueName.isEmpty() ? QString() : QLatin1Char(' ') + option.valueName);
        rows += helpRow(term, option.description);
    }
    return rows + commonOptionRows(false);
}

QString commandHelp(const CommandSpec& spec)
{
    return usageLine(spec) + spec.description + QStringLiteral("\n\nOptions:\n") + optionRows(spec);
}

// A command's help as a section of the manual page: help2man takes "Heading:" as a subsection.
QString commandSection(const CommandSpec& spec)
{
    return QStringLiteral("\nCommand %1:\n  %2 %1%3\n\n  %4\n\n")
               .arg(spec.name, program, spec.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + spec.synopsis,
                    spec.description) +
           optionRows(spec);
}

QString globalUsage()
{
    return QStringLiteral("Usage: %1 [COMMAND [ARGUMENTS] [OPTIONS]]\n").arg(program);
}

// The help of the program; the manual page has every command's help before the examples.
QString globalHelp(bool withCommands)
{
    QString text = globalUsage();
    text += QStringLiteral(
        "Copies the recordings of the three cards of the 360-degree camera rig, downloads the datasets its "
        "controller has logged and manages the controller's settings. Without a command it starts the window; "
        "a command runs one of the window's jobs without a window, with the same settings and a log of its own.\n\n"
        "Commands:\n");
    for (const CommandSpec& spec : commandSpecs())
        text += helpRow(spec.name + QLatin1Char(' ') + positionalSynopsis(spec), spec.summary);
    text += QStringLiteral("\"%1 COMMAND --help\" tells more about each.\n\nOptions:\n").arg(program);
    text += commonOptionRows(true);
    text += QStringLiteral(
        "\nProgress: on a terminal one line per card (or per job) is redrawn in place; otherwise every report "
        "is a line of its own, errors on standard error. With --json every report is a JSON object on a line of "
        "its own on standard output.\n"
        "\nExit status:\n");
    text += helpRow(QStringLiteral("0"), QStringLiteral("everything was done: every file copied, every dataset "
                                                        "written"));
    text += helpRow(QStringLiteral("1"), QStringLiteral("the job ran and something was not done (its last reports "
                                                        "say what), or it was stopped"));
    text += helpRow(QStringLiteral("2"), QStringLiteral("usage error: unknown command or option, missing argument"));
    text += helpRow(QStringLiteral("3"), QStringLiteral("the job could not start: a port that does not open, a "
                                                        "missing card folder"));
    if (withCommands) {
        for (const CommandSpec& spec : commandSpecs())
            text += commandSection(spec);
    }
    text += QStringLiteral("\nExamples:\n");
    text += QStringLiteral("  %1 copy /media/360_01 /media/360_02 /media/360_03 ~/Videos/reef --project reef\n"
                           "  %1 copy - /media/360_02 - ~/Videos/reef --no-template\n"
                           "  %1 verify ~/Videos/reef\n"
                           "  %1 download ttyUSB0 ~/Documents/dives --project reef\n"
                           "  %1 settings /dev/ttyUSB0 --clock now --photo-interval 10\n")
                .arg(program);
    text += QStringLiteral("\nFiles:\n");
    text += helpRow(QStringLiteral("~/.local/share/Marovex 360/Marovex360.ini"),
                    QStringLiteral("the settings, shared with the window"));
    text += helpRow(QStringLiteral("~/.local/share/Marovex 360/Marovex360.log"),
                    QStringLiteral("the log of the window's last run"));
    text += helpRow(QStringLiteral("~/.local/share/Marovex 360/Marovex360-cli.log"),
                    QStringLiteral("the log of the last command"));
    return text;
}

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageFailure(const QString& message, const CommandSpec* spec)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(program, message) + (spec ? usageLine(*spec) : globalUsage()) +
                      QStringLiteral("Try \"%1%2 --help\" for more.\n")
                          .arg(program, spec ? QLatin1Char(' ') + spec->name : QString()));
    return ExitUsage;
}

const OptionSpec* findOption(const CommandSpec& spec, const QString& name)
{
    for (const OptionSpec& option : spec.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

struct Parsed {
    Invocation invocation;
    bool help = false;
    bool json = false;
    QString error; // empty when the line is well-formed
};

Parsed parseCommand(const CommandSpec& spec, const QStringList& args)
{
    Parsed parsed;
    bool optionsEnd = false;
    for (int i = 0; i < args.size() && parsed.error.isEmpty(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnd || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            parsed.invocation.arguments << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--json")) {
            parsed.json = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            const int equals = arg.indexOf(QLatin1Char('='));
            const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
            const OptionSpec* option = findOption(spec, name);
            if (!option) {
                parsed.error = QStringLiteral("unknown option \"--%1\"").arg(name);
            } else if (option->valueName.isEmpty()) {
                if (equals >= 0)
                    parsed.error = QStringLiteral("option \"--%1\" takes no value").arg(name);
                parsed.invocation.values.insert(name, QString());
            } else if (equals >= 0) {
                parsed.invocation.values.insert(name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                parsed.invocation.values.insert(name, args.at(++i));
            } else {
                parsed.error = QStringLiteral("option \"--%1\" needs a value (%2)").arg(name, option->valueName);
            }
        } else {
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(arg);
        }
    }
    if (parsed.error.isEmpty() && !parsed.help) {
        const int given = parsed.invocation.arguments.size();
        if (given < spec.arguments)
            parsed.error = QStringLiteral("%1 needs %2").arg(spec.name, positionalSynopsis(spec));
        else if (given > spec.arguments)
            parsed.error =
                QStringLiteral("unexpected argument \"%1\"").arg(parsed.invocation.arguments.at(spec.arguments));
    }
    return parsed;
}

// A command runs as the window does: a log from "Application start" to "Application end", its own
// and replaced at each command, with the same INI file, and messages into the log only (standard
// error carries the reports).
int runJob(const CommandSpec& spec, const Parsed& parsed, char* executable)
{
    resetLog();
    setLogEcho(false);
    qInstallMessageHandler(AppMessageHandler);
    qInfo() << "Application start";
    AppScreen screen;
    char* argv[] = {executable, nullptr};
    screen.init(1, argv);
    logEnvironment(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), screen);
    qInfo() << "Command:" << QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));

    int status = ExitDone;
    {
        Output output(outputModeFor(parsed.json));
        JobRunner jobs(output);
        // A stop signal (Ctrl-C, a closed terminal) lets the running job end as it would and
        // starts nothing after it; the status then says the command was stopped.
        StopSignalWatcher stopSignals;
        QObject::connect(&stopSignals, &StopSignalWatcher::stopRequested, &jobs, [&](int signalNumber) {
            qInfo().noquote() << StopSignalWatcher::signalName(signalNumber) << "received";
            jobs.requestStop();
            if (jobs.jobRunning()) {
                qInfo() << "Stop requested: waiting for the running job to finish.";
                output.note(QStringLiteral("Stop requested: waiting for the running job to finish."));
            }
        });
        status = spec.run(parsed.invocation, output, jobs);
    }
    qInfo() << "Exit status" << status;
    qInfo() << "Application end";
    qInstallMessageHandler(nullptr);
    return status;
}

} // namespace

bool isCommandLine(int argc, char** argv)
{
    if (argc < 2 || !argv || !argv[1])
        return false;
    const QString first = QString::fromLocal8Bit(argv[1]);
    static const QStringList options = {QStringLiteral("-h"), QStringLiteral("--help"),    QStringLiteral("--help-all"),
                                        QStringLiteral("-v"), QStringLiteral("--version"), QStringLiteral("--json")};
    return options.contains(first) || findCommand(first) != nullptr;
}

int runCommandLine(int argc, char** argv, const QString& appName, const QString& appVersion)
{
    // Until a job starts its log, messages go nowhere: help and usage errors leave the log alone,
    // and standard error carries only what the command says.
    qInstallMessageHandler(discardMessage);
    // A reader that goes away (| head) must not end a copy half-way: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);

    // Parsed before anything else, so that help and usage errors touch no file or folder.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int first = 0;
    bool json = false;
    for (; first < args.size(); ++first) {
        const QString& arg = args.at(first);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            print(stdout, globalHelp(false));
            return ExitDone;
        }
        if (arg == QLatin1String("--help-all")) {
            // Everything help2man puts into the manual page, so that it is written once.
            print(stdout, globalHelp(true));
            return ExitDone;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            print(stdout, QStringLiteral("%1 %2\n").arg(program, appVersion));
            return ExitDone;
        }
        if (arg == QLatin1String("--json")) {
            json = true;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            return usageFailure(QStringLiteral("unknown option \"%1\"").arg(arg), nullptr);
        break;
    }
    if (first >= args.size())
        return usageFailure(QStringLiteral("missing command"), nullptr);
    const CommandSpec* spec = findCommand(args.at(first));
    if (!spec)
        return usageFailure(QStringLiteral("unknown command \"%1\"").arg(args.at(first)), nullptr);

    Parsed parsed = parseCommand(*spec, args.mid(first + 1));
    parsed.json = parsed.json || json;
    parsed.invocation.workingDirectory = QDir::currentPath();
    if (parsed.help) {
        print(stdout, commandHelp(*spec));
        return ExitDone;
    }
    if (!parsed.error.isEmpty())
        return usageFailure(parsed.error, spec);
    try {
        if (spec->check)
            spec->check(parsed.invocation);
    } catch (const UsageError& e) {
        return usageFailure(e.message, spec);
    }

    // The data folder is found before the application object and its names exist, as the
    // window finds it, so that both use the same INI file. The log is the command line's own:
    // a window that runs meanwhile keeps its log whole.
    const char* executable = (argc > 0 && argv && argv[0]) ? argv[0] : "";
    setAppPathFromExecutable(QString::fromUtf8(executable, int(std::strlen(executable))));
    getIniFilePath();
    logFilePath = QDir(getApplicationSupportPath()).filePath(QStringLiteral("Marovex360-cli.log"));
    QCoreApplication::setApplicationName(appName);
    QCoreApplication::setApplicationVersion(appVersion);
    // The download draws each period's profile picture, whose text needs the fonts of a GUI
    // application; offscreen it needs no display, as a command line must not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setAppPathFromExecutable(QCoreApplication::applicationFilePath());
    return runJob(*spec, parsed, argv[0]);
}
