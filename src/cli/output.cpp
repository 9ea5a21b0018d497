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

QString percentOf(int from, int to, int value)
{
    if (to <= from)
        return QStringLiteral("    ");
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

bool isErrorText(const QString& text)
{
    return text.startsWith(QLatin1String("Error")) || text.startsWith(QLatin1String("Warning"));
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
    return cardNumbers.isEmpty() ? text : labels.value(row) + separator + text;
}

void Output::writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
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

void Output::progress(int row, int from, int to, int value, const QString& text)
{
    const bool failure = isErrorText(text);
    switch (outputMode) {
    case OutputMode::Json: {
        QJsonObject report{{QStringLiteral("type"), QStringLiteral("progress")},
                           {QStringLiteral("job"), jobName},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("to"), to},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("text"), text}};
        if (row >= 0 && row < cardNumbers.size())
            report.insert(QStringLiteral("card"), cardNumbers.at(row));
        writeLine(out, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
        return;
    }
    case OutputMode::Lines: {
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
    for (int i = 0; i < rowTexts.size(); ++i) {
        QString line = labelled(i, QStringLiteral("  "), rowTexts.at(i));
        // A line that wraps could not be redrawn in place.
        if (line.size() > columns - 1)
            line = line.left(qMax(0, columns - 4)) + QStringLiteral("...");
        bytes += "\x1b[2K" + line.toLocal8Bit() + '\n';
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
    drawnRows = rowTexts.size();
}

void Output::endJob()
{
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
