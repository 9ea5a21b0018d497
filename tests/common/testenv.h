#pragma once

// Every test runs with a temporary HOME and XDG folders, so it never reads or
// writes the real user's files or settings.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace testenv {

class IsolatedHome {
public:
    IsolatedHome() : dir(QDir::tempPath() + QStringLiteral("/marovex-test-XXXXXX"))
    {
        const QString root = dir.path();
        setPath("HOME", root + "/home");
        setPath("XDG_DATA_HOME", root + "/home/.local/share");
        setPath("XDG_CONFIG_HOME", root + "/home/.config");
        setPath("XDG_CACHE_HOME", root + "/home/.cache");
        setPath("XDG_RUNTIME_DIR", root + "/runtime");
        QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
        qputenv("XDG_DATA_DIRS", QByteArray("/usr/local/share:/usr/share"));
        qputenv("XDG_CONFIG_DIRS", QByteArray("/etc/xdg"));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    QString path() const { return dir.path(); }

private:
    static void setPath(const char* name, const QString& path)
    {
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QTemporaryDir dir;
};

} // namespace testenv

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, with the isolated home made first.
#define MAROVEX_TEST_MAIN_IMPL(TestObject, AppType)                                                                  \
    int main(int argc, char** argv)                                                                                  \
    {                                                                                                                \
        testenv::IsolatedHome isolatedHome;                                                                          \
        AppType app(argc, argv);                                                                                     \
        TestObject tc;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                        \
    }

#define MAROVEX_TEST_MAIN(TestObject) MAROVEX_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define MAROVEX_GUI_TEST_MAIN(TestObject) MAROVEX_TEST_MAIN_IMPL(TestObject, QGuiApplication)
