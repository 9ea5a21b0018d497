// How the command line shows a job's reports: rows redrawn in place on a terminal (never
// wider than it, errors kept above them), plain lines, or JSON with the card numbers.
#include "output.h"

#include "capture.h"
#include "testenv.h"

#include <QJsonDocument>

#include <cstdio>

// Each test lets its Output go out of scope before it reads the captured bytes, so anything
// written on destruction is compared too.
class TestOutput : public QObject {
    Q_OBJECT
private slots:
    void terminalRows()
    {
        Capture out, err;
        {
            Output output(OutputMode::Terminal, out.file, err.file);
            // The first argument of progress() is a position in this list, not a card number: 1
            // means Card 3.
            output.startJob("copy", {"Card 1", "Card 3"}, {1, 3});
            output.progress(0, 0, 4, 1, "Copying a", Outcome::Running);
            output.progress(1, 0, 4, 2, "Copying " + QString(100, 'b'), Outcome::Running);
            output.progress(1, 0, 4, 2, "Error: Could not copy b.", Outcome::Failed);
        }
        // Card 3 has no report yet, so its row is the bare name with its padding; 1 of 4 gives
        // Card 1 its 25%. The code \x1b[2K empties a line before it is rewritten.
        const QByteArray first = "\x1b[2KCard 1   25%  Copying a\n\x1b[2KCard 3  \n";
        // The text before the b's, from "Card 3" to "Copying ", is 22 characters. With 54 b's that
        // makes 76, and the three dots bring the row to 79.
        const QByteArray longRow = "\x1b[2KCard 3   50%  Copying " + QByteArray(76 - 22, 'b') + "...\n";
        // Each redraw goes back up over both rows; the error clears them, stays above, and the
        // rows come back below it.
        const QByteArray second = "\r\x1b[2A\x1b[2KCard 1   25%  Copying a\n" + longRow;
        // The separate error line is missing here because it goes to standard error. \x1b[2A
        // climbs the two rows and \x1b[J clears from there down, leaving room for that line when
        // both streams share a terminal.
        const QByteArray third = "\r\x1b[2A\x1b[J\x1b[2KCard 1   25%  Copying a\n"
                                 "\x1b[2KCard 3   50%  Error: Could not copy b.\n";
        QCOMPARE(out.bytes(), first + second + third);
        QCOMPARE(err.bytes(), QByteArray("Card 3: Error: Could not copy b.\n"));
        // The 4 is the length of \x1b[2K, and the last one in a line marks where its visible text
        // begins. The empty piece after the final newline gives 0 + 1 - 4 = -3 and passes.
        for (const QByteArray& line : (second + third).split('\n'))
            QVERIFY2(line.size() - line.lastIndexOf("\x1b[2K") - 4 <= 79, line.constData());
    }

    // The bytes and time left at a row's end stay whole; a long path before them loses its middle.
    void terminalRowsKeepFigures()
    {
        Capture out, err;
        const QString figures = QString::fromUtf8(" \u2014 1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left");
        {
            Output output(OutputMode::Terminal, out.file, err.file);
            output.startJob("copy", {"Card 2"}, {2});
            output.progress(0, 0, 4, 1,
                            "Copying /media/card2/DCIM/100MEDIA/" + QString(40, 'x') + "/CLIP0001.MOV" + figures,
                            Outcome::Running);
        }
        // The row between the first clearing code and its newline, decoded first so that the dash
        // counts as one character in the width of 79, not as its bytes.
        const QString row = QString::fromLocal8Bit(out.bytes()).section("\x1b[2K", 1).section('\n', 0, 0);
        QCOMPARE(row.size(), 79);
        QVERIFY2(row.startsWith("Card 2   25%  Copy"), qPrintable(row));
        QVERIFY2(row.endsWith("CLIP0001.MOV" + figures), qPrintable(row));
        QVERIFY2(row.contains("..."), qPrintable(row));
    }

    void lines()
    {
        Capture out, err;
        {
            Output output(OutputMode::Lines, out.file, err.file);
            output.startJob("copy", {"Card 2"}, {2});
            output.progress(0, 0, 3, 1, "Copying a", Outcome::Running);
            // Reports that only move the bytes on are no new lines; the next file's is.
            output.progress(0, 0, 3, 1, QString::fromUtf8("Copying a \u2014 1.0 MB of 3.0 MB"), Outcome::Running);
            output.progress(0, 0, 3, 1, QString::fromUtf8("Copying a \u2014 2.0 MB of 3.0 MB, 1.0 MB/s, 1 s left"),
                            Outcome::Running);
            output.progress(0, 0, 3, 2, QString::fromUtf8("Copying b \u2014 2.5 MB of 3.0 MB"), Outcome::Running);
            // Same outcome as the summary below, yet this one at 1 of 3 is expected on standard
            // error and the summary at 1 of 1 on standard output.
            output.progress(0, 0, 3, 1, "Warning: File size for a doesn't match after copy.", Outcome::Partial);
            // A summary short of its totals is the row's last line, on standard output.
            output.progress(0, 0, 1, 1, "Copied 1/2 videos and 0/0 photos.", Outcome::Partial);
            // Started without card numbers, this job is expected to print its lines with no name
            // in front, unlike those of Card 2.
            output.startJob("download", {"download"});
            output.progress(0, 0, 2, 2, "Error reading data: gone", Outcome::Failed);
            output.progress(0, 0, 2, 2, "No records available.", Outcome::Done);
        }
        QCOMPARE(QString::fromLocal8Bit(out.bytes()),
                 QString::fromUtf8(
                     "Card 2: Copying a\nCard 2: Copying b \u2014 2.5 MB of 3.0 MB\nCard 2: Copied 1/2 videos and 0/0 "
                     "photos.\nNo records available.\n"));
        QCOMPARE(err.bytes(),
                 QByteArray("Card 2: Warning: File size for a doesn't match after copy.\nError reading data: gone\n"));
    }

    void json()
    {
        Capture out, err;
        {
            Output output(OutputMode::Json, out.file, err.file);
            output.startJob("copy", {"Card 1", "Card 3"}, {1, 3});
            output.progress(1, 0, 5, 2, "Copying \"x\"", Outcome::Running);
            output.error("Card 2: Error: Please choose source (x)");
        }
        const QList<QByteArray> lines = out.bytes().split('\n');
        // Two objects, each closed by a newline, split into three pieces with the last one empty;
        // startJob adds no line of its own.
        QCOMPARE(lines.size(), 3);
        // Compared as parsed objects, so key order and spacing are free, while the quotes in the
        // text must survive escaping.
        QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object(), (QJsonObject{{"type", "progress"},
                                                                             {"job", "copy"},
                                                                             {"card", 3},
                                                                             {"from", 0},
                                                                             {"to", 5},
                                                                             {"value", 2},
                                                                             {"text", "Copying \"x\""},
                                                                             {"outcome", "running"}}));
        QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object(),
                 (QJsonObject{{"type", "error"}, {"text", "Card 2: Error: Please choose source (x)"}}));
        QVERIFY(err.bytes().isEmpty());
    }
};

MAROVEX_TEST_MAIN(TestOutput)
#include "tst_output.moc"
