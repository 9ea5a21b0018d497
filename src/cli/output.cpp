#include "output.h"

#include <QJsonDocument>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// What follows a report's own text when the job tells its bytes: " — 1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left".
const QString figuresMark = QStringLiteral(" \u2014 ");

// The report's text without its figures.
QString withoutFigures(const QString& text)
{
    const int at = text.indexOf(figuresMark);
    return at < 0 ? text : text.left(at);
}

// A row as wide as the terminal at most: a line that wraps could not be redrawn in place. The figures at the end are
// kept whole, and the text before them (a long path) loses its middle rather than its end, the file's name.
QString fitted(const QString& prefix, const QString& text, int columns)
{
    // The last column stays free, since a terminal may wrap once it is filled.
    const int width = columns - 1;
    const QString ellipsis = QStringLiteral("...");
    if (prefix.size() + text.size() <= width)
        return prefix + text;
    const int at = text.lastIndexOf(figuresMark);
    const int room = at < 0 ? 0 : width - prefix.size() - (text.size() - at) - ellipsis.size();
    if (room < 12)
        return (prefix + text).left(qMax(0, width - ellipsis.size())) + ellipsis;
    // With 80 columns, a prefix of 14 and a text of 100 whose last 40 are figures, room is 79 - 14
    // - 40 - 3 = 22: the first 5 characters stay, then "...", then the 17 before the figures,
    // which fills 79 exactly.
    const int left = room / 4;
    return prefix + text.left(left) + ellipsis + text.mid(at - (room - left));
}

// "NNN%  " or as many blanks before each row's text.
constexpr int percentWidth = 6;

QString percentOf(int from, int to, int value)
{
    if (to <= from)
        return QStringLiteral("    ");
    // The 100LL makes the product 64-bit, so large ranges do not overflow. 2 of 0 to 3 gives 66,
    // and values outside the range are held at 0 or 100.
    const int percent = int(qBound(0LL, 100LL * (value - from) / (to - from), 100LL));
    return QStringLiteral("%1%").arg(percent, 3);
}

} // namespace

OutputMode outputModeFor(bool json)
{
    if (json)
        return OutputMode::Json;
    return ::isatty(STDOUT_FILENO) ? OutputMode::Terminal : OutputMode::Lines;
}

Output::Output(OutputMode mode, std::FILE* out, std::FILE* err) : outputMode(mode), out(out), err(err)
{
}

Output::~Output()
{
    endJob();
}

QString Output::labelled(int row, const QString& separator, const QString& text) const
{
    // Only jobs with card numbers show labels; a single-row job's text stands alone.
    return cardNumbers.isEmpty() ? text : labels.value(row) + separator + text;
}

void Output::writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed per line, so a reader on a pipe gets each report at once and the two streams keep
    // their order.
    std::fflush(stream);
}

void Output::startJob(const QString& job, const QStringList& rows, const QVector<int>& cards)
{
    endJob();
    jobName = job;
    labels = rows;
    cardNumbers = cards;
    rowTexts = QStringList();
    for (int i = 0; i < rows.size(); ++i)
        rowTexts << QString();
}

void Output::progress(int row, int from, int to, int value, const QString& text, Outcome outcome)
{
    // A summary that falls short is the row's last word, not an error line (it says how much was done).
    const bool failure =
        outcome == Outcome::Failed || outcome == Outcome::Refused || (outcome == Outcome::Partial && value < to);
    switch (outputMode) {
    case OutputMode::Json: {
        QJsonObject report{{QStringLiteral("type"), QStringLiteral("progress")},
                           {QStringLiteral("job"), jobName},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("to"), to},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("outcome"), outcomeName(outcome)}};
        if (row >= 0 && row < cardNumbers.size())
            report.insert(QStringLiteral("card"), cardNumbers.at(row));
        writeLine(out, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
        return;
    }
    case OutputMode::Lines: {
        // A report that only moves the figures on would repeat the row's line many times a second.
        if (!failure && row >= 0 && row < rowTexts.size()) {
            const QString head = withoutFigures(text);
            if (head != text && head == rowTexts.at(row))
                return;
            rowTexts[row] = head;
        }
        writeLine(failure ? err : out, labelled(row, QStringLiteral(": "), text));
        return;
    }
    case OutputMode::Terminal:
        if (row < 0 || row >= rowTexts.size())
            return;
        // An error stays on the screen above the rows, which go on below it.
        if (failure) {
            clearRows();
            writeLine(err, labelled(row, QStringLiteral(": "), text));
        }
        rowTexts[row] = percentOf(from, to, value) + QStringLiteral("  ") + text;
        redraw();
        return;
    }
}

void Output::clearRows()
{
    if (drawnRows == 0)
        return;
    // Back to the first column, up by the rows drawn, then erase to the end of the screen. With no
    // rows this must be skipped, as terminals take a count of 0 as 1.
    QByteArray bytes = "\r\x1b[" + QByteArray::number(drawnRows) + "A\x1b[J";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
    drawnRows = 0;
}

void Output::redraw()
{
    const int columns = terminalColumns(out);
    QByteArray bytes;
    if (drawnRows > 0)
        bytes += "\r\x1b[" + QByteArray::number(drawnRows) + "A";
    // Each row ends in a newline, which leaves the cursor just below the last one, where the next
    // move up starts. The percentage goes in as prefix, so shortening a long text leaves it whole.
    for (int i = 0; i < rowTexts.size(); ++i)
        bytes += "\x1b[2K" +
                 fitted(labelled(i, QStringLiteral("  "), rowTexts.at(i).left(percentWidth)),
                        rowTexts.at(i).mid(percentWidth), columns)
                     .toLocal8Bit() +
                 '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
    drawnRows = rowTexts.size();
}

void Output::endJob()
{
    // With the count at zero the next job draws below the finished rows and does not overwrite
    // them.
    drawnRows = 0;
    labels.clear();
    cardNumbers.clear();
    rowTexts.clear();
}

void Output::record(const QJsonObject& json, const QString& line)
{
    if (outputMode == OutputMode::Json)
        writeLine(out, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    else
        writeLine(out, line);
}

void Output::error(const QString& text)
{
    if (outputMode == OutputMode::Json) {
        record({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("text"), text}}, text);
        return;
    }
    clearRows();
    writeLine(err, text);
    if (!rowTexts.isEmpty())
        redraw();
}

void Output::note(const QString& text)
{
    if (outputMode == OutputMode::Terminal)
        clearRows();
    writeLine(err, text);
    if (outputMode == OutputMode::Terminal && !rowTexts.isEmpty())
        redraw();
}
