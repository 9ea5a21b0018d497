/*
 * Checks that byteSizeText uses decimal units with one decimal place, from zero up to the largest
 * qint64.
 */
#include "bytesize.h"

#include "testenv.h"

#include <QtTest>

class TestByteSize : public QObject {
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 bytes";
        QTest::newRow("below a kilobyte") << qint64(999) << "999 bytes";
        QTest::newRow("a kilobyte") << qint64(1000) << "1.0 kB";
        QTest::newRow("a mebibyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("rounded up") << qint64(123456789) << "123.5 MB";
        // 999950000 bytes are 999.95 MB, which would round to 1000.0 MB, so the text moves on to
        // 1.0 GB. One byte less still rounds down to 999.9 MB, which the next row pins.
        QTest::newRow("rounds to the next unit") << qint64(999950000) << "1.0 GB";
        QTest::newRow("just below that") << qint64(999949999) << "999.9 MB";
        QTest::newRow("a card") << qint64(38200000000) << "38.2 GB";
        QTest::newRow("2 TB") << qint64(2000000000000) << "2.0 TB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.2 EB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(byteSizeText(bytes), text);
    }
};

MAROVEX_TEST_MAIN(TestByteSize)
#include "tst_bytesize.moc"
