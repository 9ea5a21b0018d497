#pragma once

// Every test runs with a temporary HOME and XDG folders, so it never reads or
// writes the real user's files or settings.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace testenv {

// Lays out HOME, the XDG folders and a private runtime folder below root and
// hands each variable to set.
inline void prepareIsolatedRoot(const QString& root, const std::function<void(const char*, const QString&)>& set)
{
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {{"HOME", "/home"},
                   {"XDG_DATA_HOME", "/home/.local/share"},
                   {"XDG_CONFIG_HOME", "/home/.config"},
                   {"XDG_CACHE_HOME", "/home/.cache"},
                   {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& f : folders) {
        const QString path = root + QLatin1String(f.folder);
        QDir().mkpath(path);
        set(f.name, path);
    }
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    set("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

class IsolatedHome {
public:
    IsolatedHome() : dir(QDir::tempPath() + QStringLiteral("/marovex-test-XXXXXX"))
    {
        prepareIsolatedRoot(dir.path(),
                            [](const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); });
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

// Run as root, tests mount volumes (cards among them) and look at what is mounted. In a mount namespace of its own a
// test's volumes are seen by no other test, and it sees none of theirs, also when the suite runs in parallel; the
// programs it starts share its namespace. Made first thing, before any thread: a threaded process cannot leave
// its namespace. Without root there is none to make, and the mount tests skip.
inline void enterOwnMountNamespace()
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0)
        return;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        std::fprintf(stderr, "No mount namespace of the test's own: %s\n", std::strerror(errno));
#endif
}

// A test binary may re-run itself to exercise process-wide state (the entry
// function, environment variables read once) in a fresh process. The child runs
// only when started with childArgument by a parent that gave it an isolated home
// through childEnvironment.
constexpr const char* childArgument = "--marovex-child";
constexpr const char* childMarker = "MAROVEX_TEST_CHILD";

using ChildMain = int (*)(int argc, char** argv);

inline ChildMain& childMain()
{
    static ChildMain entry = nullptr;
    return entry;
}

// Declare one at file scope to give the test binary a child mode.
struct ChildEntry {
    explicit ChildEntry(ChildMain entry) { childMain() = entry; }
};

// The current environment with HOME and the XDG folders moved below root.
inline QProcessEnvironment childEnvironment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    prepareIsolatedRoot(
        root, [&env](const char* name, const QString& value) { env.insert(QString::fromLatin1(name), value); });
    env.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    return env;
}

inline bool isChildRun(int argc, char** argv)
{
    return argc > 1 && childMain() && qstrcmp(argv[1], childArgument) == 0 && qEnvironmentVariableIsSet(childMarker);
}

} // namespace testenv

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, with the isolated home made first.
#define MAROVEX_TEST_MAIN_IMPL(TestObject, AppType)                                                                    \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (testenv::isChildRun(argc, argv))                                                                           \
            return testenv::childMain()(argc, argv);                                                                   \
        testenv::enterOwnMountNamespace();                                                                             \
        testenv::IsolatedHome isolatedHome;                                                                            \
        AppType app(argc, argv);                                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#define MAROVEX_TEST_MAIN(TestObject) MAROVEX_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define MAROVEX_GUI_TEST_MAIN(TestObject) MAROVEX_TEST_MAIN_IMPL(TestObject, QGuiApplication)
