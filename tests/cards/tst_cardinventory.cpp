/*
 * Checks the listing of a card's files and the text form of raw path bytes. One temporary folder
 * stands in for the card: initTestCase fills it once, and the listing tests only read it, so a
 * name added there also changes the expected count and may change the order. The path text test
 * works on literals alone and needs no files.
 */
#include "cardfiles.h"
#include "cardinventory.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cardfiles;

// Lets the enum travel through a QVariant, which the data table's column and QFETCH rely on.
Q_DECLARE_METATYPE(CardEntryKind)

class TestCardInventory : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QByteArray root() const { return QFile::encodeName(work.path()); }
    // Takes the name as bytes, since a QString could not carry one that is not valid UTF-8. O_EXCL
    // makes a name that already exists a failure, and so is a short write.
    bool writeRaw(const QByteArray& relative, const QByteArray& content)
    {
        const QByteArray path = root() + '/' + relative;
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
        if (fd >= 0)
            ::close(fd);
        return written;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        const QString card = work.path();
        // Media in any case, one name that is no UTF-8, what preparation and other systems write, and entries that
        // are no regular files.
        for (const char* file :
             {"DCIM/clip0009.mov", "DCIM/GOPR0010.MP4", "DCIM/A.JPG", "DCIM/b.jpeg", "DCIM/c.Dng", "DCIM/notes.txt",
              "DCIM/.hidden.MOV", "DCIM/._clip0009.mov", "DCIM/.DS_Store", "MISC/cfg", "MISC/other", "360_02", "360_0x",
              ".disable_osx_metadata", ".metadata_never_index", "autorun.inf", ".Spotlight-V100/Store-V2/db",
              "System Volume Information/IndexerVolumeGuid", "Deeper/.Trashes/kept.MOV"})
            QVERIFY(writeFile(QDir(card).filePath(QString::fromLatin1(file)), QByteArray(file)));
        // The literal is split because a hex escape takes every hex digit after it: \xfeBAD would
        // be read as one number.
        QVERIFY(writeRaw("DCIM/\xff\xfe"
                         "BAD.MOV",
                         "raw name"));
        // Named like a video and pointing at a regular file, so only a look at the link itself
        // tells it apart.
        QVERIFY(::symlink("/etc/passwd", (root() + "/DCIM/passwd.MOV").constData()) == 0);
        QVERIFY(::symlink("/etc", (root() + "/DCIM/etc").constData()) == 0);
        // Opening a pipe for reading would block here, as nothing ever writes to it.
        QVERIFY(::mkfifo((root() + "/DCIM/pipe.MOV").constData(), 0644) == 0);
    }

    void listsEveryEntryWithItsKind_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<CardEntryKind>("kind");
        // The path doubles as the row's name, so a failure shows which entry it was.
        const auto row = [](const QByteArray& relative, CardEntryKind kind) {
            QTest::newRow(relative.constData()) << relative << kind;
        };
        row("DCIM/clip0009.mov", CardEntryKind::Video);
        row("DCIM/GOPR0010.MP4", CardEntryKind::Video);
        row("DCIM/A.JPG", CardEntryKind::Photo);
        row("DCIM/b.jpeg", CardEntryKind::Photo);
        row("DCIM/c.Dng", CardEntryKind::Photo);
        row("DCIM/notes.txt", CardEntryKind::Other);
        row("DCIM/.hidden.MOV", CardEntryKind::Video);
        row("DCIM/\xff\xfe"
            "BAD.MOV",
            CardEntryKind::Video);
        row("DCIM/passwd.MOV", CardEntryKind::NotRegular);
        row("DCIM/etc", CardEntryKind::NotRegular);
        row("DCIM/pipe.MOV", CardEntryKind::NotRegular);
        // A leading dot alone does not make a file ignored: .hidden.MOV above counts as a video,
        // while this ._ name does not.
        row("DCIM/._clip0009.mov", CardEntryKind::Ignored);
        row("DCIM/.DS_Store", CardEntryKind::Ignored);
        row("MISC/cfg", CardEntryKind::Ignored);
        row("MISC/other", CardEntryKind::Other);
        row("360_02", CardEntryKind::Ignored);
        row("360_0x", CardEntryKind::Other);
        row(".disable_osx_metadata", CardEntryKind::Ignored);
        row(".metadata_never_index", CardEntryKind::Ignored);
        row("autorun.inf", CardEntryKind::Ignored);
        row(".Spotlight-V100/Store-V2/db", CardEntryKind::Ignored);
        row("System Volume Information/IndexerVolumeGuid", CardEntryKind::Ignored);
        // Only the card's own root holds system folders.
        row("Deeper/.Trashes/kept.MOV", CardEntryKind::Video);
    }
    void listsEveryEntryWithItsKind()
    {
        QFETCH(QByteArray, relative);
        QFETCH(CardEntryKind, kind);
        const QVector<CardEntry> entries = listCardEntries(work.path());
        // 19 plain files, the raw name, two links and the pipe make 23. Folders add nothing, and
        // following the link to /etc would raise the count.
        QCOMPARE(entries.size(), 23);
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const CardEntry& entry) { return entry.relativePath == relative; });
        QVERIFY(found != entries.end());
        QCOMPARE(int(found->kind), int(kind));
        QCOMPARE(found->path, root() + '/' + relative);
        struct stat status;
        // lstat describes the link, not its target: for passwd.MOV the size is 11, the length of
        // "/etc/passwd".
        QVERIFY(::lstat(found->path.constData(), &status) == 0);
        QCOMPARE(found->size, qint64(status.st_size));
        // Nanoseconds since the epoch, widened before multiplying: 2 s and 5 ns give 2000000005.
        QCOMPARE(found->modified, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);
    }

    void listsInByteOrder()
    {
        QVector<QByteArray> listed;
        // The trailing slash must not leak into the relative paths, or the first name below would
        // not match.
        for (const CardEntry& entry : listCardEntries(work.path() + QStringLiteral("/DCIM/")))
            listed.append(entry.relativePath);
        QVector<QByteArray> sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(listed, sorted);
        // Dots sort before letters, and D (0x44) before the underscore (0x5F) of ._clip0009.mov.
        // Bytes compare as unsigned, so 0xff comes last.
        QCOMPARE(listed.first(), QByteArray(".DS_Store"));
        QCOMPARE(listed.last(), QByteArray("\xff\xfe"
                                           "BAD.MOV"));
        QVERIFY(listCardEntries(work.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void pathTextIsLossless_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("DCIM/A.MOV") << QStringLiteral("DCIM/A.MOV");
        QTest::newRow("UTF-8") << QByteArray("Tauchg\xc3\xa4nge/\xe2\x82\xac.MOV")
                               << QString::fromUtf8("Tauchg\xc3\xa4nge/\xe2\x82\xac.MOV");
        QTest::newRow("not UTF-8") << QByteArray("DCIM/\xff\xfe"
                                                 "BAD.MOV")
                                   << QStringLiteral("DCIM/\\xFF\\xFEBAD.MOV");
        // C0 AF is a two-byte spelling of the slash that UTF-8 forbids, so both bytes are escaped
        // instead of becoming a separator.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral("\\xC0\\xAF");
        QTest::newRow("cut short") << QByteArray("a\xc3") << QStringLiteral("a\\xC3");
        // A real backslash is doubled. Otherwise this five-character name would read back as "a"
        // and the single byte 0xFF.
        QTest::newRow("backslash") << QByteArray("a\\xFF") << QStringLiteral("a\\\\xFF");
        QTest::newRow("both") << QByteArray("\xe9\\\xc3\xa9") << QString::fromUtf8("\\xE9\\\\\xc3\xa9");
    }
    void pathTextIsLossless()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QCOMPARE(cardPathText(raw), text);
        // The way back must give the same bytes, so two different names can never share one text.
        QCOMPARE(cardPathBytes(text), raw);
    }
};

MAROVEX_TEST_MAIN(TestCardInventory)
#include "tst_cardinventory.moc"
