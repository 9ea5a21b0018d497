#include "newfile.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Many new files at once: more than one batch of flushes, a name taken before, a folder that is missing.
class TestNewFiles : public QObject {
    Q_OBJECT

private slots:
    void manyAtOnceNeverReplace()
    {
        QTemporaryDir dir;
        const QString taken = dir.filePath("file-0007.txt");
        QFile existing(taken);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("someone else's") == 14);
        existing.close();
        QVector<NewFile> files;
        for (int i = 0; i < 600; ++i)
            files.append({dir.filePath(QStringLiteral("file-%1.txt").arg(i, 4, 10, QLatin1Char('0'))),
                          QByteArray::number(i) + '\n', NewFileResult::Failed, QString()});
        files[300].path = dir.filePath("missing/file.txt");

        writeNewFiles(files);
        for (int i = 0; i < files.size(); ++i) {
            const NewFile& file = files[i];
            if (i == 7) {
                QCOMPARE(file.result, NewFileResult::AlreadyExists);
            } else if (i == 300) {
                QCOMPARE(file.result, NewFileResult::Failed);
                QVERIFY(!file.reason.isEmpty());
            } else {
                QVERIFY2(file.result == NewFileResult::Written, qPrintable(file.path));
                QFile written(file.path);
                QVERIFY(written.open(QIODevice::ReadOnly));
                QCOMPARE(written.readAll(), file.content);
            }
        }
        QFile kept(taken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("someone else's"));
        // No hidden temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 599);
    }
};

MAROVEX_TEST_MAIN(TestNewFiles)
#include "tst_newfiles.moc"
