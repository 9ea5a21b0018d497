#include "descriptor.h"

#include "testenv.h"

#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The copy job keeps its batches' copies open: the soft limit of open files goes up to what it asks, never past the
// hard limit, and never down.
class TestOpenFileLimit : public QObject {
    Q_OBJECT

private slots:
    void raisedWithinTheHardLimit_data()
    {
        QTest::addColumn<long>("soft");
        QTest::addColumn<long>("hard");
        QTest::addColumn<long>("wanted");
        QTest::addColumn<long>("after");
        QTest::newRow("raised to what is asked") << 256L << 2048L << 1024L << 1024L;
        QTest::newRow("up to the hard limit") << 256L << 512L << 1024L << 512L;
        QTest::newRow("a higher limit is kept") << 1024L << 2048L << 512L << 1024L;
    }

    void raisedWithinTheHardLimit()
    {
        QFETCH(long, soft);
        QFETCH(long, hard);
        QFETCH(long, wanted);
        QFETCH(long, after);
        struct rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        if (before.rlim_max != RLIM_INFINITY && rlim_t(hard) > before.rlim_max)
            QSKIP("the hard limit here is below the case's");
        // A lower hard limit is for good in an unprivileged process: each case sets it on a child of its own.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const struct rlimit set = {rlim_t(soft), rlim_t(hard)};
            struct rlimit now {};
            const bool ok = ::setrlimit(RLIMIT_NOFILE, &set) == 0 && raiseOpenFileLimit(wanted) == after &&
                            ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur == rlim_t(after) &&
                            now.rlim_max == rlim_t(hard);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

MAROVEX_TEST_MAIN(TestOpenFileLimit)
#include "tst_openfilelimit.moc"
