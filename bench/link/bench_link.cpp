// The controller link against the simulated controller, each figure beside a baseline measured
// in the same run:
//   readConfig (version, battery, settings) against the same requests over a bare QSerialPort;
//   goal: under 50 ms.
//   a download of DATASETS paced at 115200 baud against the wire time of the bytes sent (10 bits
//   a byte), and a bare QSerialPort reading the same dump; goal: at most 1.05 times the wire time.
//
//   bench_link [DATASETS] [ROUNDS]   (default 2000 datasets, 20 readConfig rounds)

#include "logging.h"
#include "pmvxcomms.h"
#include "simulator.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "paths.h"

namespace {

const int baud = 115200;

double wireSeconds(qint64 bytes)
{
    return double(bytes) * 10.0 / baud;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void makeKnown(const Simulator& sim)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SerialPorts"), sim.device());
    settings.sync();
}

// The link logs every line like the application does; the echo on stderr is muted for the run.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }

private:
    int saved = -1;
};

bool openBare(QSerialPort& port, const QString& device)
{
    port.setPortName(device);
    port.setBaudRate(QSerialPort::Baud115200);
    return port.open(QIODevice::ReadWrite);
}

// Reads lines until one starts with prefix (or nothing comes for 15 s); returns the bytes read.
qint64 readUntil(QSerialPort& port, const QByteArray& prefix, int wantedLines = 1)
{
    qint64 bytes = 0;
    int found = 0;
    while (found < wantedLines) {
        if (!port.canReadLine() && !port.waitForReadyRead(15000))
            break;
        while (port.canReadLine()) {
            const QByteArray line = port.readLine();
            bytes += line.size();
            if (line.startsWith(prefix))
                ++found;
        }
    }
    return bytes;
}

void benchReadConfig(int rounds)
{
    Simulator sim({"--pace", QString::number(baud)});
    if (!sim.start())
        return;
    makeKnown(sim);
    std::vector<double> linkMs, bareMs;
    {
        QuietStderr quiet;
        PMVXComms link;
        if (!link.open(sim.device()))
            return;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            const bool ok = link.readConfig();
            linkMs.push_back(timer.nsecsElapsed() / 1e6);
            if (!ok)
                std::printf("readConfig failed: %s\n", qPrintable(link.lastError));
        }
    }
    {
        QSerialPort port;
        if (!openBare(port, sim.device()))
            return;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            port.write("$PMVXVER*52\r\n");
            readUntil(port, "$PMVXBATTERY");
            port.write("$PMVXGETSETTINGS*40\r\n");
            readUntil(port, "$PMVXSETTINGS");
            bareMs.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const double link = median(linkMs), bare = median(bareMs);
    std::printf("readConfig, %d rounds at %d baud:\n", rounds, baud);
    std::printf("  link          median %7.2f ms  max %7.2f ms   (goal: under 50 ms) %s\n", link,
                *std::max_element(linkMs.begin(), linkMs.end()), link < 50.0 ? "ok" : "MISSED");
    std::printf("  bare port     median %7.2f ms                  link/bare %.2f\n", bare, bare > 0 ? link / bare : 0);
}

void benchDownload(int datasets)
{
    Simulator sim({"--generate", QString::number(datasets), "--pace", QString::number(baud)});
    if (!sim.start())
        return;
    makeKnown(sim);
    double linkSeconds = 0;
    qint64 bytes = 0;
    int lines = 0;
    {
        QuietStderr quiet;
        PMVXComms link;
        if (!link.open(sim.device()) || !link.countData())
            return;
        QStringList result;
        QElapsedTimer timer;
        timer.start();
        const bool ok = link.readData(result);
        linkSeconds = timer.nsecsElapsed() / 1e9;
        if (!ok)
            std::printf("readData failed: %s\n", qPrintable(link.lastError));
        lines = result.size();
        for (const QString& line : result)
            bytes += line.toUtf8().size() + 2;
    }
    // The end message after the datasets is on the wire too.
    bytes += QByteArray("$PMVXMSG,1700000000,PMVXDUMP,,DATA END*2C\r\n").size();

    double bareSeconds = 0;
    {
        QSerialPort port;
        if (!openBare(port, sim.device()))
            return;
        QElapsedTimer timer;
        timer.start();
        port.write("$PMVXDUMP*1F\r\n");
        readUntil(port, "$PMVXMSG");
        bareSeconds = timer.nsecsElapsed() / 1e9;
    }
    const double wire = wireSeconds(bytes);
    std::printf("download of %d datasets (%d read, %lld bytes) at %d baud:\n", datasets, lines, bytes, baud);
    std::printf("  wire time     %7.3f s\n", wire);
    std::printf("  link          %7.3f s   link/wire %.3f   (goal: at most 1.05) %s\n", linkSeconds, linkSeconds / wire,
                linkSeconds / wire <= 1.05 ? "ok" : "MISSED");
    std::printf("  bare port     %7.3f s   bare/wire %.3f   link/bare %.3f\n", bareSeconds, bareSeconds / wire,
                linkSeconds / bareSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    testenv::IsolatedHome home; // the INI file and the log go to a temporary folder
    QCoreApplication app(argc, argv);
    const int datasets = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    qInstallMessageHandler(AppMessageHandler);
    benchReadConfig(qMax(1, rounds));
    benchDownload(qMax(1, datasets));
    return 0;
}
