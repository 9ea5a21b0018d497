#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class Output;
class JobRunner;

// One option of a command: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct OptionSpec {
    QString name;
    QString valueName; // empty for a flag
    QString description;
};

// What one command line asked for, once parsed.
struct Invocation {
    QStringList arguments;         // the positional ones
    QMap<QString, QString> values; // option name -> value ("" for a flag)
    QString workingDirectory;      // where relative paths start: the application moves to its own folder
    bool has(const QString& option) const { return values.contains(option); }
    QString path(const QString& given) const;
};

struct CommandSpec {
    QString name;
    QString synopsis; // what follows the name in the usage line
    QString summary;  // one line for the list of commands
    QString description;
    QList<OptionSpec> options; // besides --json and --help
    int arguments = 0;         // positional arguments, exactly
    // Checks the option values before anything runs: a bad one goes through usageError().
    void (*check)(const Invocation& invocation) = nullptr;
    // Returns the exit status.
    int (*run)(const Invocation& invocation, Output& output, JobRunner& jobs) = nullptr;
};

const QList<CommandSpec>& commandSpecs();

// A usage error found while running a command: thrown to the dispatcher, which prints it
// with the command's usage and exits with 2.
struct UsageError {
    QString message;
};
[[noreturn]] void usageError(const QString& message);
