/*
 * Checks where the application looks for its own folder, its support folder, the ini and log
 * files, templates and tools. Each test lays out a small folder tree, points the executable path
 * and XDG_DATA_HOME at it and compares the paths returned. Results are partly cached and the
 * working directory, environment and message handler belong to the whole process, so init and
 * cleanup reset them around every data row. Messages are collected in captured, because what gets
 * logged, and how often, is part of the check.
 */
#include "paths.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry an object
// along.
QStringList captured;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured << message;
}

// Creates the parent folders as needed and leaves an empty file, which is enough to stand for an
// executable.
bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestPaths : public QObject {
    Q_OBJECT

    QByteArray isolatedDataHome;
    QString startDir;
    QtMessageHandler previousHandler = nullptr;

private slots:
    void initTestCase()
    {
        // The value at the start of the run, put back before each test because several tests point
        // the variable into their own temporary folder.
        isolatedDataHome = qgetenv("XDG_DATA_HOME");
        startDir = QDir::currentPath();
    }

    void init()
    {
        clearPathCaches();
        captured.clear();
        qputenv("XDG_DATA_HOME", isolatedDataHome);
        QCoreApplication::setApplicationName(QString());
        // Installed last, after captured has been emptied. The handler it replaces is kept so that
        // cleanup can return to it.
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanup()
    {
        qInstallMessageHandler(previousHandler);
        // Setting the application path changes the working directory, possibly into a temporary
        // folder that is gone when the test ends.
        QDir::setCurrent(startDir);
        clearPathCaches();
    }

    void appFolderLooksThroughBundle_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("expected");

        // Executable, Contents/MacOS and the .app folder are all skipped, so the result is the
        // folder that holds the bundle. An empty expected value, as in the next row, means the
        // root of the temporary tree.
        QTest::newRow("bundle") << "Applications/Marovex 360.app/Contents/MacOS/marovex360" << false << "Applications";
        QTest::newRow("bundle, relative argv[0]") << "X.app/Contents/MacOS/marovex360" << true << "";
        QTest::newRow("no bundle") << "opt/tool/bin/marovex360" << false << "opt/tool/bin";
        // A folder called Contents alone does not make a bundle; the executable's own folder is
        // kept.
        QTest::newRow("Contents without a bundle below") << "opt/Contents/marovex360" << false << "opt/Contents";
    }

    void appFolderLooksThroughBundle()
    {
        QFETCH(QString, executable);
        QFETCH(bool, relative);
        QFETCH(QString, expected);

        QTemporaryDir tmp;
        // The current directory is reported with symbolic links resolved, so the expected paths
        // need a resolved root too.
        const QString root = QDir(tmp.path()).canonicalPath();
        QVERIFY(makeFile(root + '/' + executable));
        // A relative path only makes sense from the root of the tree. The absolute rows start
        // elsewhere, which shows that the call itself moves the working directory.
        QDir::setCurrent(relative ? root : QDir::rootPath());
        const QString argv0 = relative ? executable : root + '/' + executable;
        const QString want = expected.isEmpty() ? root : root + '/' + expected;

        setAppPathFromExecutable(argv0);

        QCOMPARE(getAppPath(), want);
        QCOMPARE(QDir::currentPath(), want);
        // Logged once by the call that sets the path; asking for it afterwards adds nothing.
        QCOMPARE(captured, QStringList{"Updating App path"});
    }

    void appFolderDefaultsToRunningExecutable()
    {
        // No executable path was set after the caches were cleared, so this first request has to
        // find the folder and also change into it, as the next line checks.
        QCOMPARE(getAppPath(), QCoreApplication::applicationDirPath());
        QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
    }

    void supportFolder_data()
    {
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("expected");

        // Either spelling of the application name must lead to the same folder, Marovex 360, below
        // the data home.
        QTest::newRow("platform appended Marovex360") << "Marovex360"
                                                      << "share"
                                                      << "share/Marovex 360";
        QTest::newRow("platform appended Marovex 360") << "Marovex 360"
                                                       << "share"
                                                       << "share/Marovex 360";
        QTest::newRow("missing parents") << "Marovex360"
                                         << "fresh/a/b"
                                         << "fresh/a/b/Marovex 360";
        QTest::newRow("missing parents, Marovex 360") << "Marovex 360"
                                                      << "new/x"
                                                      << "new/x/Marovex 360";
    }

    void supportFolder()
    {
        QFETCH(QString, applicationName);
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);

        QTemporaryDir tmp;
        // Only share exists beforehand. The rows with fresh/a/b and new/x need their parent
        // folders created as well.
        QDir().mkpath(tmp.path() + "/share");
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + '/' + dataHome));
        QCoreApplication::setApplicationName(applicationName);

        const QString want = tmp.path() + '/' + expected;
        QCOMPARE(getApplicationSupportPath(), want);
        // Asking for the path also creates the folder.
        QVERIFY(QFileInfo(want).isDir());

        // Cached: a different data home later changes nothing.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/elsewhere"));
        QCOMPARE(getApplicationSupportPath(), want);
    }

    void iniAndLogFiles_data()
    {
        QTest::addColumn<bool>("supportCreatable");
        QTest::newRow("in the support folder") << true;
        QTest::newRow("support folder cannot be made: application folder") << false;
    }

    void iniAndLogFiles()
    {
        QFETCH(bool, supportCreatable);

        QTemporaryDir tmp;
        QVERIFY(makeFile(tmp.path() + "/app/marovex360"));
        QVERIFY(makeFile(tmp.path() + "/blocker"));
        setAppPathFromExecutable(tmp.path() + "/app/marovex360");
        // A data home below a plain file can never be created.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + (supportCreatable ? "/share" : "/blocker/share")));
        QCoreApplication::setApplicationName(QStringLiteral("Marovex 360"));

        // When the support folder cannot be made its path is empty, and the ini and log files go
        // beside the executable instead.
        const QString folder = supportCreatable ? tmp.path() + "/share/Marovex 360" : tmp.path() + "/app";
        QCOMPARE(getApplicationSupportPath(), supportCreatable ? folder : QString());
        QCOMPARE(getIniFilePath(), folder + "/Marovex360.ini");
        QCOMPARE(getLogFilePath(), folder + "/Marovex360.log");
    }

    void templatesFolder_data()
    {
        QTest::addColumn<bool>("besideApp");
        QTest::addColumn<bool>("inSupport");
        QTest::addColumn<bool>("expectBesideApp");

        QTest::newRow("beside the application wins") << true << true << true;
        QTest::newRow("beside the application only") << true << false << true;
        QTest::newRow("support folder") << false << true << false;
        QTest::newRow("neither: support folder, not created") << false << false << false;
    }

    void templatesFolder()
    {
        QFETCH(bool, besideApp);
        QFETCH(bool, inSupport);
        QFETCH(bool, expectBesideApp);

        QTemporaryDir tmp;
        QVERIFY(makeFile(tmp.path() + "/app/marovex360"));
        setAppPathFromExecutable(tmp.path() + "/app/marovex360");
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/share"));
        QCoreApplication::setApplicationName(QStringLiteral("Marovex 360"));
        const QString appTemplates = tmp.path() + "/app/templates";
        const QString supportTemplates = tmp.path() + "/share/Marovex 360/templates";
        if (besideApp)
            QVERIFY(QDir().mkpath(appTemplates));
        if (inSupport)
            QVERIFY(QDir().mkpath(supportTemplates));
        // Drops the message from setting the application path, so that just those of
        // getTemplateDir are compared.
        captured.clear();

        const QString want = expectBesideApp ? appTemplates : supportTemplates;
        QCOMPARE(getTemplateDir(), want);
        // The support folder's templates are there only if the test made them: the function
        // returns that path without creating it.
        QCOMPARE(QFileInfo(supportTemplates).isDir(), inSupport);
        QCOMPARE(captured, QStringList{"Template dir: \"" + want + '"'});

        // Cached: a folder that appears beside the application later is ignored.
        QVERIFY(QDir().mkpath(appTemplates));
        QCOMPARE(getTemplateDir(), want);
        // The cached answer is not logged a second time.
        QCOMPARE(captured.size(), 1);
    }

    void toolFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("exists");

        QTest::newRow("utilities present") << "utilities" << true;
        QTest::newRow("utilities missing") << "utilities" << false;
        QTest::newRow("firmware present") << "firmware" << true;
        QTest::newRow("firmware missing") << "firmware" << false;
    }

    void toolFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, exists);

        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app";
        QVERIFY(makeFile(app + "/marovex360"));
        setAppPathFromExecutable(app + "/marovex360");
        if (exists)
            QVERIFY(QDir().mkpath(app + '/' + folder));
        const bool utilities = folder == QLatin1String("utilities");
        const QString label = utilities ? "Utilities dir:" : "Firmware dir:";
        // A missing tool folder gives the application folder itself, not an empty path.
        const QString want = exists ? app + '/' + folder : app;
        // Setting the path logged a message of its own, which would spoil the exact comparison
        // below.
        captured.clear();

        for (int call = 0; call < 2; ++call)
            QCOMPARE(utilities ? getUtilitiesDir() : getFirmwareDir(), want);
        // Not cached: every call looks again and logs again.
        const QString line = label + " \"" + want + '"';
        QCOMPARE(captured, (QStringList{line, line}));
        if (!exists) {
            // The folder is made after two calls have fallen back to the application folder, and
            // the next call must pick it up.
            QVERIFY(QDir().mkpath(app + '/' + folder));
            QCOMPARE(utilities ? getUtilitiesDir() : getFirmwareDir(), app + '/' + folder);
        }
    }
};

MAROVEX_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
