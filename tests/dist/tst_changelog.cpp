// The Debian changelog and the AppStream releases that the build makes from CHANGELOG.md: what a
// small changelog becomes for a released and for a newer version, and the mistakes in its layout
// that fail the build, each with its line and no file written.
#include "testenv.h"

#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Holds the cases the generator must handle: text and a link before the first version, notes
// wrapped over two lines, an empty section, Fixed written before Added, inline markup, and a link
// definition at the end. A change here needs the same change in the expected texts below.
const char* const fixture = R"(# Changelog

A preamble with a [link](https://example.com) and text that is no note.

## [Unreleased]

### Fixed

- A fix not yet
  released.

### Removed

## [1.2.0] - 2026-03-02

### Fixed

- See [the manual](https://example.com/m) <here>.

### Added

- A `marovex360 copy` that copies **everything** & more, in a note long enough
  to be wrapped, as Debian's changelog keeps its lines short.

## [1.0.0] - 2025-12-31

### Changed

- First.

[1.2.0]: https://example.com/1.2.0
)";

// What the two releases of the fixture become: Added comes before Fixed although the fixture has
// them the other way round, markup is gone, a link is reduced to its text and long notes are
// wrapped anew. Each date is set to noon UTC, so 2026-03-02 reads "Mon, 02 Mar 2026 12:00:00
// +0000".
const char* const released = R"(pkg (1.2.0) stable; urgency=medium

  * A marovex360 copy that copies everything & more, in a note long enough to
    be wrapped, as Debian's changelog keeps its lines short.
  * See the manual <here>.

 -- Name <n@example.com>  Mon, 02 Mar 2026 12:00:00 +0000

pkg (1.0.0) stable; urgency=medium

  * First.

 -- Name <n@example.com>  Wed, 31 Dec 2025 12:00:00 +0000
)";

// 2027-01-15, the day an unreleased entry is dated when SOURCE_DATE_EPOCH says so.
const char* const sourceDateEpoch = "1800000000";

// The defaults describe a run that never finished properly. They satisfy neither test, because
// generates() wants exit code 0 and refuses() wants 1.
struct Run {
    int exitCode = -1;
    QString error;
    QByteArray debian; // decompressed
    QDomDocument metainfo;
    // False unless looked up after a normal exit, so a script that crashed or hung cannot pass for
    // one that refused cleanly.
    bool wroteNothing = false;
};

class Generator {
public:
    // Public because the tests check that it exists and build the expected error text from its
    // path.
    QTemporaryDir dir{QDir::tempPath() + "/marovex-changelog-XXXXXX"};

    // Writes the inputs, runs the script and collects its results. All rows share the same
    // directory and file names, so each run has to remove what the last one left.
    Run run(const QByteArray& changelog, const QString& version)
    {
        Run result;
        const QString markdown = dir.filePath("CHANGELOG.md");
        const QString debian = dir.filePath("changelog.gz");
        const QString metainfo = dir.filePath("metainfo.xml");
        write(markdown, changelog);
        // The comment shows whether the generator keeps the rest of the template. The empty
        // releases element is the place it has to fill, not to double.
        write(dir.filePath("template.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n"
                                            "<component type=\"desktop-application\">\n"
                                            "  <id>com.example.fixture</id>\n  <releases/>\n</component>\n");
        // Results of an earlier row would otherwise be read as those of this run, and wroteNothing
        // would be false after a refusal. That the files are missing on the first run does no
        // harm.
        QFile::remove(debian);
        QFile::remove(metainfo);
        QProcess process;
        // Starts from the full environment, so that Python still finds what it needs, and fixes
        // only the date for unreleased entries.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SOURCE_DATE_EPOCH", sourceDateEpoch);
        process.setProcessEnvironment(env);
        const QString script = QStringLiteral(MAROVEX_SOURCE_DIR "/dist/linux/changelog.py");
        process.start(MAROVEX_PYTHON, {script, markdown, "--version", version, "--package", "pkg", "--maintainer",
                                       "Name <n@example.com>", "--debian", debian, "--metainfo-template",
                                       dir.filePath("template.xml"), "--metainfo", metainfo});
        // Covers a script that did not start, took over 30 seconds or crashed; the exit code then
        // stays -1.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        // Trimmed of its final line break, because refuses() compares the message as a whole.
        result.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // The stars also find leftovers such as "changelog.gz.tmp", so a half-written file under a
        // longer name counts as written.
        result.wroteNothing = QDir(dir.path()).entryList({"changelog.gz*", "metainfo.xml*"}).isEmpty();
        if (QFile::exists(debian)) {
            QProcess gunzip;
            // -c sends the text to standard output and leaves the compressed file in place.
            gunzip.start("gzip", {"-dc", debian});
            gunzip.waitForFinished(30000);
            result.debian = gunzip.readAllStandardOutput();
        }
        // After a refusal there is no such file, and the document stays empty.
        QFile file(metainfo);
        if (file.open(QIODevice::ReadOnly))
            result.metainfo.setContent(&file);
        return result;
    }

private:
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(data);
    }
};

// One value for each release in document order. A missing attribute gives an empty string, so the
// lists keep their length: {"development", "", ""} says that only the first release has a type.
QStringList attributes(const QDomElement& releases, const QString& name)
{
    QStringList values;
    for (QDomElement r = releases.firstChildElement("release"); !r.isNull(); r = r.nextSiblingElement("release"))
        values << r.attribute(name);
    return values;
}

} // namespace

class TestChangelog : public QObject {
    Q_OBJECT
    Generator generator;

private slots:
    void initTestCase() { QVERIFY(generator.dir.isValid()); }

    // The build's version is the newest release: released versions only. A newer one: Unreleased
    // becomes its entry, not yet released.
    void generates_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("debian");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QStringList>("types");

        // The fixture has notes under Unreleased, but for 1.2.0, its newest release, they must
        // appear in neither output.
        QTest::newRow("released") << "1.2.0" << QByteArray(released) << QStringList({"1.2.0", "1.0.0"})
                                  << QStringList({"2026-03-02", "2025-12-31"}) << QStringList({"", ""});
        // 1.3.0 is above the newest release, so its entry is put before the unchanged older ones.
        // Its date comes from SOURCE_DATE_EPOCH: 1800000000 seconds is 15 January 2027.
        QTest::newRow("next version") << "1.3.0"
                                      << QByteArray("pkg (1.3.0) UNRELEASED; urgency=medium\n\n"
                                                    "  * A fix not yet released.\n\n"
                                                    " -- Name <n@example.com>  Fri, 15 Jan 2027 12:00:00 +0000\n\n") +
                                             released
                                      << QStringList({"1.3.0", "1.2.0", "1.0.0"})
                                      << QStringList({"2027-01-15", "2026-03-02", "2025-12-31"})
                                      << QStringList({"development", "", ""});
    }

    void generates()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, debian);
        const Run run = generator.run(fixture, version);
        // Checked first, so that a failing script is reported with its own error text instead of
        // with an empty changelog.
        QVERIFY2(run.exitCode == 0, qPrintable(run.error));
        QCOMPARE(QString::fromUtf8(run.debian), QString::fromUtf8(debian));

        const QDomElement component = run.metainfo.documentElement();
        QCOMPARE(component.firstChildElement("id").text(), QString("com.example.fixture"));
        // The first child of the document is the XML declaration, so the template's comment is the
        // one after it.
        QCOMPARE(run.metainfo.firstChild().nextSibling().toComment().data(), QString(" kept "));
        const QDomElement releases = component.firstChildElement("releases");
        QVERIFY(releases.nextSiblingElement("releases").isNull());
        // QTEST compares with the column of that name in the current row, so these three need no
        // QFETCH.
        QTEST(attributes(releases, "version"), "versions");
        QTEST(attributes(releases, "date"), "dates");
        QTEST(attributes(releases, "type"), "types");

        // The notes by section, with their code and emphasis as markup and the rest as text.
        QDomElement description = releases.firstChildElement("release");
        // The checks below are about the notes of 1.2.0. That release is first when 1.2.0 is
        // built, but second when 1.3.0 stands above it.
        if (version == "1.3.0")
            description = description.nextSiblingElement("release");
        description = description.firstChildElement("description");
        const QDomNodeList paragraphs = description.elementsByTagName("p");
        // One heading paragraph for each section that has notes, with Added first as in the Debian
        // text.
        QCOMPARE(paragraphs.size(), 2);
        QCOMPARE(paragraphs.at(0).toElement().text(), QString("Added:"));
        QCOMPARE(paragraphs.at(1).toElement().text(), QString("Fixed:"));
        const QDomNodeList items = description.elementsByTagName("li");
        QCOMPARE(items.size(), 2);
        const QDomElement added = items.at(0).toElement();
        QCOMPARE(added.firstChildElement("code").text(), QString("marovex360 copy"));
        QCOMPARE(added.firstChildElement("em").text(), QString("everything"));
        // text() joins the text of the inner elements, so the emphasised word and the rest read as
        // one sentence. The line break inside the note has become a single blank, and the
        // ampersand survives its escaping.
        QVERIFY2(added.text().contains("everything & more, in a note long enough to be wrapped,"),
                 qPrintable(added.text()));
        // "<here>" has to come back as text. Left unescaped, it would have turned into an element
        // or broken the document.
        QCOMPARE(items.at(1).toElement().text(), QString("See the manual <here>."));
    }

    // Each mistake fails with the file's name and line, and leaves neither file behind.
    void refuses_data()
    {
        // "error" begins at the colon before the line number; refuses() puts the path of the file
        // in front.
        QTest::addColumn<QByteArray>("changelog");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");

        const QByteArray head = "# Changelog\n\n";
        const QByteArray older = "\n## [1.0.0] - 2025-12-31\n\n### Added\n\n- First.\n";
        QTest::newRow("no title") << QByteArray("# Changes\n") + older << "1.0.0"
                                  << ":1: the first line must be \"# Changelog\"";
        QTest::newRow("heading without a date")
            << head + "## [1.2.0]\n\n### Added\n\n- One.\n" + older << "1.2.0"
            << ":3: a version heading must read \"## [Unreleased]\" or \"## [1.2.3] - YYYY-MM-DD\": \"## [1.2.0]\"";
        // The digits fit the pattern, but February has no 30th day: the date must be checked as a
        // date.
        QTest::newRow("no such date") << head + "## [1.2.0] - 2026-02-30\n\n### Added\n\n- One.\n" + older << "1.2.0"
                                      << ":3: not a date: 2026-02-30";
        QTest::newRow("unknown section") << head + "## [1.2.0] - 2026-03-02\n\n### New\n\n- One.\n"
                                         << "1.2.0"
                                         << ":5: unknown section \"New\" (one of Added, Changed, Deprecated, Removed, "
                                            "Fixed, Security)";
        QTest::newRow("note outside a section") << head + "## [1.2.0] - 2026-03-02\n\n- One.\n"
                                                << "1.2.0"
                                                << ":5: a note outside a section (\"### Added\", \"### Fixed\", ...)";
        // "Two." follows the note directly but is not indented, so it is no continuation. The
        // lines count as 3 for the version, 5 for the section, 7 for the note and 8 for this text.
        QTest::newRow("stray text") << head + "## [1.2.0] - 2026-03-02\n\n### Added\n\n- One.\nTwo.\n"
                                    << "1.2.0"
                                    << ":8: not a heading, a note (\"- ...\") or its continuation: \"Two.\"";
        // The error points to the version's heading, not to the empty section below it.
        QTest::newRow("release without notes") << head + "## [1.2.0] - 2026-03-02\n\n### Added\n" + older << "1.2.0"
                                               << ":3: version 1.2.0 has no notes";
        QTest::newRow("older version above") << head + older + "\n## [1.2.0] - 2026-03-02\n\n### Added\n\n- One.\n"
                                             << "1.0.0"
                                             << ":10: version 1.2.0 is not older than 1.0.0 above it";
        QTest::newRow("unreleased below a release") << head + older + "\n## [Unreleased]\n"
                                                    << "1.0.0"
                                                    << ":10: \"Unreleased\" must be the first version";
        // 1.0.0 does have an entry, but being listed is not enough: the version built must not be
        // below the newest release.
        QTest::newRow("build older than the newest release")
            << head + "## [1.2.0] - 2026-03-02\n\n### Added\n\n- One.\n" + older << "1.0.0"
            << ":3: the build's version 1.0.0 is not the newest release, 1.2.0";
        // An Unreleased section with a heading but no note counts as empty. This matters only when
        // the build is newer than the last release.
        QTest::newRow("build newer without unreleased notes")
            << head + "## [Unreleased]\n\n### Added\n" + older << "1.1.0"
            << ":3: the build's version 1.1.0 is newer than 1.0.0, but there are no notes under \"## [Unreleased]\"";
    }

    void refuses()
    {
        QFETCH(QByteArray, changelog);
        QFETCH(QString, version);
        QFETCH(QString, error);
        const Run run = generator.run(changelog, version);
        // Exactly 1 and not merely non-zero, since -1 stands for a run that did not end normally.
        QCOMPARE(run.exitCode, 1);
        // Compares the whole message, so extra output such as a Python traceback fails the test.
        QCOMPARE(run.error, generator.dir.filePath("CHANGELOG.md") + error);
        QVERIFY(run.wroteNothing);
    }
};

MAROVEX_TEST_MAIN(TestChangelog)
#include "tst_changelog.moc"
