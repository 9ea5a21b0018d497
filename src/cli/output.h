#pragma once

#include "outcome.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <optional>

// How a command shows its reports: rows redrawn in place on a terminal, plain lines
// otherwise, or one JSON object per line.
enum class OutputMode { Terminal, Lines, Json };

// The mode for standard output: JSON when asked, rows on a terminal, else lines.
OutputMode outputModeFor(bool json);

class Output {
public:
    explicit Output(OutputMode mode, std::FILE* out = stdout, std::FILE* err = stderr);
    ~Output();

    OutputMode mode() const { return outputMode; }

    // The job whose reports follow, with one row per label ("Card 1" ... or one for the job).
    // In JSON a report of a row with a card number carries it as "card".
    void startJob(const QString& job, const QStringList& rows, const QVector<int>& cards = {});
    // A report and its outcome: what failed, or fell short while the job goes on, goes to standard error on lines
    // and stays above the rows on a terminal. In JSON the outcome is "outcome".
    void progress(int row, int from, int to, int value, const QString& text, Outcome outcome);
    // Ends the job's rows: the terminal keeps their last state.
    void endJob();

    // One entry of a listing or a result: the object in JSON, else the line.
    void record(const QJsonObject& json, const QString& line);
    // A failure outside a job's reports: standard error, or an "error" object in JSON.
    void error(const QString& text);
    // A note on standard error that JSON readers need not parse (stop requests).
    void note(const QString& text);

private:
    void redraw();
    void clearRows();
    void writeLine(std::FILE* stream, const QString& text);
    // The row's text, after its label when the job has cards.
    QString labelled(int row, const QString& separator, const QString& text) const;

    OutputMode outputMode;
    std::FILE* out;
    std::FILE* err;
    QString jobName;
    QStringList labels;
    QVector<int> cardNumbers;
    QStringList rowTexts;
    int drawnRows = 0;
};
