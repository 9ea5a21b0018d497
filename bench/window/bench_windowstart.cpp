// Window start to first frame: the real window (the built marovex360 beside this program) started offscreen with
// the scene graph's frame timing on, until it logs "Window shown" at its first frame, against a minimal Qt Quick
// window (this program with --minimal: one empty Window) started the same way, in interleaved rounds, medians
// printed. Both are processes of their own, timed from their start; each round first lets the page cache settle
// with one start of each that is not counted.
//
//   bench_windowstart [--runs R]   (default 7)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const double goalSeconds = 0.25;

int minimalWindow(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The renderer the window chooses: the software one where no OpenGL context can be made.
    QOpenGLContext context;
    if (!context.create())
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { visible: true; width: 760; height: 945 }\n");
    QQuickWindow* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        std::fprintf(stderr, "Window shown\n");
        std::fflush(stderr);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

// Seconds from the start of program until it wrote "Window shown", or a negative number when it never did.
double timeToFirstFrame(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    double seconds = -1;
    while (timer.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(100))
            continue;
        output += process.readAll();
        if (output.contains("Window shown")) {
            seconds = double(timer.nsecsElapsed()) / 1e9;
            break;
        }
    }
    process.kill();
    process.waitForFinished(5000);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return minimalWindow(argc, argv);
    QCoreApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }
    const QString here = QCoreApplication::applicationDirPath();
    const QString window = here + QStringLiteral("/marovex360");
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
    // A profile of its own, never the user's.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Not counted: the first start of each fills the page cache and writes the profile's INI file.
    if (timeToFirstFrame(window, {}, environment) < 0 ||
        timeToFirstFrame(QCoreApplication::applicationFilePath(), {QStringLiteral("--minimal")}, environment) < 0) {
        std::fprintf(stderr, "a window never showed its first frame\n");
        return 1;
    }
    std::vector<double> real, minimal;
    for (int run = 1; run <= runs; ++run) {
        real.push_back(timeToFirstFrame(window, {}, environment));
        minimal.push_back(
            timeToFirstFrame(QCoreApplication::applicationFilePath(), {QStringLiteral("--minimal")}, environment));
        std::printf("run %d: window %.3f s, minimal Qt Quick window %.3f s\n", run, real.back(), minimal.back());
    }
    const double window_s = median(real), minimal_s = median(minimal);
    std::printf("median of %d: window start to first frame %.3f s; baseline (a minimal Qt Quick window) %.3f s; "
                "ratio %.1f\n",
                runs, window_s, minimal_s, window_s / minimal_s);
    std::printf("goal: window start to first frame at most %.2f s: %s\n", goalSeconds,
                window_s >= 0 && window_s <= goalSeconds ? "met" : "NOT met");
    return 0;
}
