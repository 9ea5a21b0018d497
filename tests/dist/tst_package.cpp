// The Debian package made from this build tree with CPack: its name, files and Depends,
// lintian without errors, the manual page, the changelog, and the packaged program started
// from the unpacked package with a fresh HOME.
#include "changelogmd.h"
#include "testenv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

namespace {

// exitCode stays -1 unless the tool ran to a normal exit, so a comparison with 0 fails alike for a
// missing tool, a timeout and a crash.
struct Output {
    int exitCode = -1;
    QByteArray text; // standard output and error
};

// Waits for the tool to end, by default up to 300000 ms, five minutes. Its output is returned on
// failure as well, so that the tests can show it as their message.
Output runTool(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    Output result;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        result.text = program.toUtf8() + " is not installed (./dev installs it)";
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, args);
    // waitForFinished is also false when the program did not start or ran out of time. The exit
    // code of a crashed process means nothing, so the exit status is asked first.
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    // Read outside the condition, so a tool cut off by the timeout still hands over what it has
    // printed so far.
    result.text += process.readAll();
    return result;
}

QStringList lines(const QByteArray& text)
{
    // Empty parts are dropped because the line end after the last line would otherwise give an
    // empty entry: "a\nb\n" gives two lines.
    return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// initTestCase builds and unpacks the package once, and the tests then read deb and root without
// changing them. If it fails, Qt Test runs none of the tests. The destructor of work removes the
// package and the unpacked tree.
class TestPackage : public QObject {
    Q_OBJECT
    QTemporaryDir work{QDir::tempPath() + "/marovex-package-XXXXXX"};
    QString deb;
    QString root; // the unpacked package

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        const Output arch = runTool("dpkg", {"--print-architecture"});
        QCOMPARE(arch.exitCode, 0);
        const QString config = QStringLiteral(MAROVEX_BINARY_DIR "/CPackConfig.cmake");
        const Output cpack = runTool("cpack", {"-G", "DEB", "--config", config, "-B", work.path()});
        QVERIFY2(cpack.exitCode == 0, cpack.text.constData());
        // The architecture is part of the file name CPack gives, and dpkg prints it with a line
        // end that has to go: version 1.2.3 on amd64 gives marovex360_1.2.3_amd64.deb.
        deb = work.filePath(QString("marovex360_%1_%2.deb").arg(MAROVEX_VERSION, QString(arch.text.trimmed())));
        QVERIFY2(QFileInfo::exists(deb), cpack.text.constData());
        root = work.filePath("root");
        const Output unpack = runTool("dpkg-deb", {"-x", deb, root});
        QVERIFY2(unpack.exitCode == 0, unpack.text.constData());
    }

    void files()
    {
        const Output contents = runTool("dpkg-deb", {"-c", deb});
        QCOMPARE(contents.exitCode, 0);
        QStringList files;
        // The listing looks like that of tar: mode, owner, size, date, time and path, separated by
        // spaces. A mode starting with d is a folder, which is left out of the list but must
        // belong to root as well.
        for (const QString& line : lines(contents.text)) {
            if (!line.startsWith('d'))
                files << line.section(' ', -1).mid(1); // "./usr/bin/marovex360" -> "/usr/bin/marovex360"
            QVERIFY2(line.contains(" root/root "), qPrintable(line));
        }
        files.sort();
        QCOMPARE(
            files,
            QStringList({"/usr/bin/marovex360", "/usr/share/applications/marovex360.desktop",
                         "/usr/share/doc/marovex360/README.md", "/usr/share/doc/marovex360/changelog.gz",
                         "/usr/share/doc/marovex360/copyright", "/usr/share/icons/hicolor/256x256/apps/marovex360.png",
                         "/usr/share/icons/hicolor/scalable/apps/marovex360.svg", "/usr/share/man/man1/marovex360.1.gz",
                         "/usr/share/metainfo/com.marovex.marovex360.metainfo.xml"}));
    }

    // The libraries as shlibdeps finds them, and the QML modules the window loads.
    void depends()
    {
        const Output depends = runTool("dpkg-deb", {"-f", deb, "Depends"});
        QCOMPARE(depends.exitCode, 0);
        QStringList packages;
        // Cuts the version condition off: " libc6 (>= 2.34)" becomes "libc6". Of alternatives such
        // as "a | b" the first name is kept.
        for (const QString& item : QString::fromUtf8(depends.text).split(',', Qt::SkipEmptyParts))
            packages << item.trimmed().section(' ', 0, 0);
        for (const char* name : {"qml-module-qtquick2", "qml-module-qtquick-window2", "qml-module-qtquick-layouts",
                                 "qml-module-qtquick-controls2", "qml-module-qtquick-dialogs",
                                 "qml-module-qtquick-controls", "libqt5core5a", "libqt5gui5", "libqt5qml5",
                                 "libqt5quick5", "libqt5serialport5", "libqt5xml5", "libc6", "libstdc++6",
                                 // Stitch Videos' decoding, encoding, sound matching and maps
                                 "libavformat59", "libavcodec59", "libavutil57", "libswscale6", "libswresample4",
                                 "libfftw3-single3", "libtiff6"})
            QVERIFY2(packages.contains(name), qPrintable(QString(name) + " missing in " + depends.text));
        // A set holds a name once, so equal counts mean that no package is named twice, as it
        // would be if found by shlibdeps and also listed by hand.
        QCOMPARE(packages.count(), QSet<QString>(packages.begin(), packages.end()).count());
    }

    void recommends()
    {
        const Output recommends = runTool("dpkg-deb", {"-f", deb, "Recommends"});
        QCOMPARE(recommends.exitCode, 0);
        QCOMPARE(recommends.text.trimmed(), QByteArray("hugin-tools, enblend"));
    }

    void lintian()
    {
        // A limit of 0 makes lintian print every instance of a tag; otherwise it cuts off frequent
        // ones.
        const Output lintian = runTool("lintian", {"--tag-display-limit", "0", deb});
        QStringList errors;
        for (const QString& line : lines(lintian.text)) {
            if (line.startsWith("E: "))
                errors << line;
            else if (line.startsWith("W: "))
                qInfo("%s", qPrintable(line));
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY2(lintian.exitCode == 0, lintian.text.constData());
    }

    // The installed tree as software centres read it: the metadata next to its desktop entry.
    void installedMetadata()
    {
        // --no-net keeps the result independent of a network connection.
        const Output validate = runTool("appstreamcli", {"validate-tree", "--no-net", root});
        QVERIFY2(validate.exitCode == 0, validate.text.constData());
    }

    // Made from the program's help: every command with its options.
    void manualPage()
    {
        const Output page = runTool("gzip", {"-dc", root + "/usr/share/man/man1/marovex360.1.gz"});
        QCOMPARE(page.exitCode, 0);
        const QString roff = QString::fromUtf8(page.text);
        QVERIFY(roff.contains(".SH SYNOPSIS"));
        QVERIFY(roff.contains(".SH EXAMPLES"));
        for (const char* command : {"cards", "ports", "copy", "download", "erase-memory", "settings", "reset"})
            QVERIFY2(roff.contains(QString(".SS \"Command %1:\"").arg(command)), command);
        // A manual page writes the hyphen of an option as \-, and C++ doubles the backslash, so
        // the first entry searches for \-\-project.
        for (const char* option : {"\\-\\-project", "\\-\\-no\\-template", "\\-\\-photo\\-timeout", "\\-\\-yes"})
            QVERIFY2(roff.contains(option), option);
    }

    // The Debian changelog holds the released versions of CHANGELOG.md, newest first, each with
    // its date and as many notes.
    void changelog()
    {
        const Output text = runTool("gzip", {"-dc", root + "/usr/share/doc/marovex360/changelog.gz"});
        QCOMPARE(text.exitCode, 0);
        QStringList versions;
        QList<int> notes;
        QStringList dates;
        const QRegularExpression heading(QStringLiteral(R"(^marovex360 \((\S+)\) stable; urgency=medium$)"));
        // A heading opens a release with a count of 0, the lines starting with "  * " raise the
        // count of the latest release, and the " -- " line closes it with the date.
        for (const QString& line : lines(text.text)) {
            const QRegularExpressionMatch match = heading.match(line);
            if (match.hasMatch()) {
                versions << match.captured(1);
                notes << 0;
            } else if (line.startsWith("  * ") && !notes.isEmpty()) {
                ++notes.last();
            } else if (line.startsWith(" -- ")) {
                // Two spaces part the maintainer from the date, as in " -- Name <mail>  Sun, 03
                // May 2020 14:07:00 +0000", which gives 2020-05-03. A date that cannot be parsed
                // gives an empty text and so fails the comparison.
                dates << QDateTime::fromString(line.section("  ", 1), Qt::RFC2822Date).date().toString(Qt::ISODate);
            }
        }
        QStringList expectedVersions;
        QList<int> expectedNotes;
        QStringList expectedDates;
        for (const ChangelogRelease& release : releasesInChangelog()) {
            expectedVersions << release.version;
            expectedNotes << release.notes;
            expectedDates << release.date;
        }
        QCOMPARE(versions, expectedVersions);
        QCOMPARE(notes, expectedNotes);
        QCOMPARE(dates, expectedDates);
    }

    // The unpacked program: a command, then the window offscreen until a stop signal closes it.
    void packagedProgram()
    {
        const QString program = root + "/usr/bin/marovex360";
        QTemporaryDir home(QDir::tempPath() + "/marovex-package-home-XXXXXX");
        QProcessEnvironment env = testenv::childEnvironment(home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        const QString log = home.path() + "/home/.local/share/Marovex 360/Marovex360.log";

        QProcess command;
        command.setProcessEnvironment(env);
        command.start(program, {"--version"});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.readAllStandardOutput(), QByteArray("marovex360 " MAROVEX_VERSION "\n"));

        QProcess window;
        window.setProcessEnvironment(env);
        window.setStandardOutputFile(QProcess::nullDevice());
        window.setStandardErrorFile(QProcess::nullDevice());
        window.start(program, QStringList());
        QVERIFY(window.waitForStarted(30000));
        // The scene has loaded once the window has listed the templates.
        QElapsedTimer timer;
        timer.start();
        QByteArray text;
        // Also ends when the program has exited, so an early crash fails without waiting the full
        // minute.
        while (!text.contains("No templates found") && timer.elapsed() < 60000 && window.state() == QProcess::Running) {
            // Runs the event loop while waiting, through which QProcess notices the end of the
            // program and updates state().
            QTest::qWait(100);
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                text = file.readAll();
        }
        QVERIFY2(text.contains("No templates found"), text.constData());
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(30000));
        // A process ended by the signal itself would count as CrashExit, so this shows that the
        // program handles SIGTERM and leaves in its own way.
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
        QVERIFY(text.contains("Info: Application start"));
        QVERIFY2(text.contains("Info: Application end"), text.constData());
        QVERIFY2(!text.contains("is not installed"), text.constData());
    }
};

MAROVEX_TEST_MAIN(TestPackage)
#include "tst_package.moc"
