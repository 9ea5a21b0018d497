// The AppStream metadata as the build makes it and the desktop entry: valid for their
// validators, and in step with the program, its desktop entry, CHANGELOG.md and the pictures in
// docs/.
#include "changelogmd.h"
#include "testenv.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The desktop entry is read from the source tree, but the metadata from the build tree, where the
// build generates it. These tests therefore need a finished build.
const QString distDir = QStringLiteral(MAROVEX_SOURCE_DIR "/dist/linux");
const QString metainfoPath = QStringLiteral(MAROVEX_BINARY_DIR "/dist/linux/marovex360.metainfo.xml");

// Runs a validator that the set-up installs; its output goes into the failure message.
void validate(const QString& program, const QStringList& args)
{
    const QString path = QStandardPaths::findExecutable(program);
    // Inside a helper a failed QVERIFY returns only from the helper. The test is marked as failed,
    // but validators() still goes on to its second validator.
    QVERIFY2(!path.isEmpty(), qPrintable(program + " is not installed (./dev installs it)"));
    QProcess process;
    // Merged, so that the failure message holds the validator's complaints whichever stream it
    // uses.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, args);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAll();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output.constData());
}

} // namespace

class TestMetadata : public QObject {
    Q_OBJECT
    QDomDocument metainfo;

    // Looks only at direct children of the root element. A missing tag gives an empty string.
    QString text(const QString& tag) const { return metainfo.documentElement().firstChildElement(tag).text(); }

private slots:
    // Parses the file once for all tests. If this fails, Qt Test skips the others, so they can
    // rely on a loaded document.
    void initTestCase()
    {
        QFile file(metainfoPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(metainfo.setContent(&file, &error), qPrintable(error));
    }

    void validators()
    {
        // --no-net keeps the validator from fetching the screenshot addresses, so the test needs
        // no network.
        validate("appstreamcli", {"validate", "--no-net", metainfoPath});
        validate("desktop-file-validate", {distDir + "/marovex360.desktop"});
    }

    void matchesTheProgram()
    {
        // A desktop entry has the layout of an INI file, so QSettings can read it, with the
        // section name as the group.
        QSettings desktop(distDir + "/marovex360.desktop", QSettings::IniFormat);
        desktop.beginGroup("Desktop Entry");
        QCOMPARE(text("name"), desktop.value("Name").toString());
        QCOMPARE(text("launchable"), QString("marovex360.desktop"));
        // The values must be equal as a whole, so adding an argument such as %f to Exec would fail
        // here.
        QCOMPARE(metainfo.documentElement().firstChildElement("provides").firstChildElement("binary").text(),
                 desktop.value("Exec").toString());
        // The first release listed is taken as the newest and has to be the version being built.
        const QDomElement release =
            metainfo.documentElement().firstChildElement("releases").firstChildElement("release");
        QCOMPARE(release.attribute("version"), QString(MAROVEX_VERSION));
        QVERIFY(!metainfo.documentElement().firstChildElement("content_rating").isNull());
        QVERIFY(!text("project_license").isEmpty());
    }

    // Every released version of CHANGELOG.md, newest first, with as many notes.
    void releasesFromChangelog()
    {
        const QList<ChangelogRelease> released = releasesInChangelog();
        QVERIFY(!released.isEmpty());
        // Walks the XML releases and the changelog's list side by side, so a wrong order fails as
        // well as a missing version.
        QDomElement release = metainfo.documentElement().firstChildElement("releases").firstChildElement("release");
        for (const ChangelogRelease& expected : released) {
            QVERIFY2(!release.isNull(), qPrintable(expected.version + " missing"));
            QCOMPARE(release.attribute("version"), expected.version);
            QCOMPARE(release.attribute("date"), expected.date);
            // Finds list items at any depth, so the notes of all sections of the release are
            // counted together.
            QCOMPARE(release.elementsByTagName("li").size(), expected.notes);
            release = release.nextSiblingElement("release");
        }
        // Whatever is left after the last expected version is a release the changelog does not
        // have.
        QVERIFY2(release.isNull(), qPrintable(release.attribute("version") + " is not in CHANGELOG.md"));
    }

    // Each screenshot is a picture of docs/, with its real size.
    void screenshots()
    {
        const QDomNodeList images = metainfo.elementsByTagName("image");
        QVERIFY(images.size() >= 3);
        for (int i = 0; i < images.size(); ++i) {
            const QDomElement image = images.at(i).toElement();
            // Trimmed, as the address may stand on an indented line of its own in the XML.
            const QUrl url(image.text().trimmed());
            QCOMPARE(url.scheme(), QString("https"));
            QVERIFY2(url.path().contains("/docs/"), qPrintable(url.toString()));
            // Only the file name of the address is used, so the pictures must lie directly in
            // docs/. A missing or unreadable picture gives a null image.
            const QImage picture(QStringLiteral(MAROVEX_SOURCE_DIR "/docs/") + url.fileName());
            QVERIFY2(!picture.isNull(), qPrintable(url.fileName()));
            QCOMPARE(image.attribute("width").toInt(), picture.width());
            QCOMPARE(image.attribute("height").toInt(), picture.height());
        }
    }
};

MAROVEX_GUI_TEST_MAIN(TestMetadata)
#include "tst_metadata.moc"
