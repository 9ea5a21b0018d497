// `cmake --install` of this build tree into a temporary prefix: exactly the
// application, its desktop entry, icons, metadata, manual page and documents, in the usual
// Linux places.
#include "appidentity.h"

#include "testenv.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// One installation serves all the tests: initTestCase fills the temporary prefix, and the test
// functions after it only read what is there.
class InstallTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other test functions. If it skips or fails, Qt Test runs none of them, so
    // they may assume a complete installation in the prefix.
    void initTestCase()
    {
#ifdef Q_OS_MACOS
        QSKIP("the install layout checked here is the Linux one");
#endif
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        if (cmake.isEmpty())
            QSKIP("cmake is not on PATH");
        QVERIFY(prefix.isValid());

        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DESTDIR")); // it would move everything out of the prefix
        install.setProcessEnvironment(env);
        // Puts errors and normal output in one stream, so the message of a failed installation
        // shows both.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(cmake, {"--install", MAROVEX_BINARY_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        const QByteArray output = install.readAll();
        // The exit code means something only after a normal exit, so the status is tested with it.
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, output.constData());
    }

    void installsNothingElse()
    {
        QStringList files;
        // Hidden and System bring in dot files and special files such as broken links, which a
        // plain file listing would leave out and the comparison would then miss.
        QDirIterator it(prefix.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(prefix.path()).relativeFilePath(it.next());
        // Directory iteration promises no order. The expected list is written in sorted order, so
        // this makes the two comparable.
        files.sort();
        // The whole lists are compared, so an additional file fails the test just as a missing one
        // does.
        QCOMPARE(files,
                 QStringList({"bin/marovex360", "share/applications/marovex360.desktop",
                              "share/doc/marovex360/README.md", "share/doc/marovex360/changelog.gz",
                              "share/doc/marovex360/copyright", "share/icons/hicolor/256x256/apps/marovex360.png",
                              "share/icons/hicolor/scalable/apps/marovex360.svg", "share/man/man1/marovex360.1.gz",
                              "share/metainfo/com.marovex.marovex360.metainfo.xml"}));
        QVERIFY(QFileInfo(prefix.filePath("bin/marovex360")).isExecutable());
    }

    void desktopEntry()
    {
        const QString path = prefix.filePath("share/applications/marovex360.desktop");
        // A desktop entry is close enough to INI syntax for QSettings to read its group and simple
        // values.
        QSettings entry(path, QSettings::IniFormat);
        QCOMPARE(entry.status(), QSettings::NoError);
        // Exactly one group is allowed; a further section, such as one for a desktop action, would
        // fail here.
        QCOMPARE(entry.childGroups(), QStringList{"Desktop Entry"});
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value("Type").toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value("Name").toString(), QStringLiteral("Marovex 360"));
        QVERIFY(!entry.value("Comment").toString().isEmpty());
        // A bare program name, so neither the temporary prefix nor a build path may have got into
        // the entry.
        QCOMPARE(entry.value("Exec").toString(), QStringLiteral("marovex360"));
        QCOMPARE(entry.value("Icon").toString(), QStringLiteral("marovex360"));
        QCOMPARE(entry.value("Terminal").toString(), QStringLiteral("false"));
        // QSettings ends a value at ';' (its comment sign), so the list is read from the file's line.
        QVERIFY(entry.contains("Categories"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(file.readAll().split('\n').contains("Categories=AudioVideo;Video;Photography;"));
        // The window's X11 class is the application name the program sets.
        QCOMPARE(entry.value("StartupWMClass").toString(), app_name);

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The validator is optional. Without it the test rests on the comparisons above.
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {path});
            QVERIFY(validate.waitForFinished(30000));
            QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
        }
    }

    void icons()
    {
        const QImage png(prefix.filePath("share/icons/hicolor/256x256/apps/marovex360.png"));
        QVERIFY(!png.isNull());
        QCOMPARE(png.size(), QSize(256, 256));
        // It is the window's logo, scaled: the centre has the logo's colour.
        const QImage logo(QStringLiteral(MAROVEX_SOURCE_DIR "/src/views/logo.png"));
        // Must hold before the pixel below is read, as an image that failed to load has no valid
        // coordinates.
        QVERIFY(!logo.isNull());
        // Half of 256 is 128. The logo's centre is worked out from its own size, so the logo may
        // have other dimensions, but the two colours must be equal.
        QCOMPARE(QColor(png.pixel(128, 128)), QColor(logo.pixel(logo.width() / 2, logo.height() / 2)));

        // Qt reads SVG through a plugin that may not be installed. The PNG checks come first, so
        // they are made even where the scalable icon cannot be read.
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("no SVG image plugin to read the scalable icon");
        QVERIFY(!QImage(prefix.filePath("share/icons/hicolor/scalable/apps/marovex360.svg")).isNull());
    }

private:
    // Qt replaces the X's with random characters, and the folder is removed when the test object
    // is destroyed.
    QTemporaryDir prefix{QDir::tempPath() + QStringLiteral("/marovex-install-XXXXXX")};
};

MAROVEX_GUI_TEST_MAIN(InstallTest)
#include "tst_install.moc"
