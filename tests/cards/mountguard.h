#pragma once

// Real volumes for the card tests. Mounting needs root; every mount made here is
// undone by its guard, also when a test step fails half-way.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace mounttest {

// A write that holds these bytes fails under faultfs's fail-marked-write fault.
constexpr char failingWriteMarker[] = "faultfs: fail this write";
// A write that holds these bytes reaches the device with the first of them inverted (flip-marked-write).
constexpr char changingWriteMarker[] = "faultfs: flip this write";

inline bool isRoot()
{
    return ::geteuid() == 0;
}

inline bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// A volume mounted on a fresh folder; unmounted and removed when the guard goes.
class MountGuard {
public:
    // The mount point is a fresh folder of that name (the window selects cards by their paths' names).
    explicit MountGuard(const QString& mountName = QStringLiteral("mnt")) : mountName(mountName) {}
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;
    ~MountGuard() { unmount(); }

    // tmpfs of the given size ("4m", "64k").
    bool mountTmpfs(const QString& size)
    {
        return mountWith({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                          QStringLiteral("size=") + size, QStringLiteral("tmpfs"), mountPoint()});
    }

    // A fresh ext4 image file (at image when given: on another guard's fault-injecting file system, it is the
    // volume's device), loop-mounted; blockSize bytes per block when given (small volumes get 1024 otherwise, so
    // that one page of the device holds blocks of several files).
    bool mountExt4(int megabytes, QString image = QString(), int blockSize = 0)
    {
        if (image.isEmpty())
            image = imagePath();
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) * 1024 * 1024))
            return fail(QStringLiteral("cannot make ") + image);
        file.close();
        QStringList format = {QStringLiteral("-q"), QStringLiteral("-F"), image};
        if (blockSize > 0)
            format = QStringList{QStringLiteral("-b"), QString::number(blockSize)} + format;
        if (!run(QStringLiteral("mkfs.ext4"), format, &error))
            return false;
        return mountWith({QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint()});
    }

    // The loop device of a mounted image sends its writes on in requests of at most kilobytes, so that one
    // failed request fails the blocks of one file alone (the kernel merges neighbouring blocks otherwise). The
    // device keeps the limit after it is let go: unmount sets it back.
    bool limitRequests(int kilobytes)
    {
        QString source;
        if (!findSource(&source))
            return false;
        QFile limit(QStringLiteral("/sys/block/%1/queue/max_sectors_kb").arg(QFileInfo(source).fileName()));
        if (!limit.open(QIODevice::ReadWrite))
            return fail(QStringLiteral("cannot limit the requests of ") + source);
        const QByteArray before = limit.readAll().trimmed();
        if (limit.write(QByteArray::number(kilobytes)) <= 0)
            return fail(QStringLiteral("cannot limit the requests of ") + source);
        requestLimit = limit.fileName();
        requestLimitBefore = before;
        return true;
    }

    // The loop device of a mounted image reads and writes its image file directly (direct I/O), so that a read of
    // the volume's device reaches the image's own file system (the fault file system) instead of its cached pages.
    bool readDeviceDirectly()
    {
        QString source;
        if (!findSource(&source) || !run(QStringLiteral("losetup"), {QStringLiteral("--direct-io=on"), source}, &error))
            return false;
        QFile direct(QStringLiteral("/sys/block/%1/loop/dio").arg(QFileInfo(source).fileName()));
        if (!direct.open(QIODevice::ReadOnly) || direct.readAll().trimmed() != "1")
            return fail(source + QStringLiteral(" does not read its image directly"));
        return true;
    }

    // A fresh exFAT image file (what camera cards carry), loop-mounted through exfat-fuse.
    bool mountExfat(int megabytes, const QString& label = QString())
    {
        const QString image = imagePath();
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) * 1024 * 1024))
            return fail(QStringLiteral("cannot make ") + image);
        file.close();
        QStringList format = {image};
        if (!label.isEmpty())
            format = QStringList{QStringLiteral("-L"), label} + format;
        if (!run(QStringLiteral("mkfs.exfat"), format, &error))
            return false;
        return mountImage(image, QStringLiteral("exfat-fuse"));
    }

    // An existing image file of the given type, loop-mounted.
    bool mountImage(const QString& image, const QString& type)
    {
        return mountWith(
            {QStringLiteral("-t"), type, QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint()});
    }

    // Where mountExt4 and mountExfat make their image.
    QString imagePath() const { return folder.filePath(QStringLiteral("volume.img")); }

    // The fault-injecting FUSE file system (tools/testfs/faultfs.py) over a fresh folder, or over backing when
    // given (another guard's volume); each fault is "NAME" or "NAME=GLOB" as on its command line, options go
    // there as they are ("--read-delay", "0.1").
    bool mountFaultFs(const QStringList& faults, const QStringList& options = {}, QString backing = QString())
    {
        if (backing.isEmpty())
            backing = folder.filePath(QStringLiteral("backing"));
        backingFolder = backing;
        if (!folder.isValid() || !QDir().mkpath(backing) || !QDir().mkpath(mountPoint()))
            return fail(QStringLiteral("no mount point"));
        QStringList arguments = {QStringLiteral(MAROVEX_BIN_DIR "/faultfs.py"), backing, mountPoint()};
        for (const QString& fault : faults)
            arguments << QStringLiteral("--fault") << fault;
        arguments << options;
        fuse.setProcessChannelMode(QProcess::MergedChannels);
        fuse.start(QStringLiteral("/usr/bin/python3"), arguments);
        QElapsedTimer waited;
        waited.start();
        while (!isMounted()) {
            if (fuse.state() == QProcess::NotRunning || waited.elapsed() > 20000) {
                fuse.kill();
                fuse.waitForFinished();
                return fail(QStringLiteral("faultfs did not mount: ") + QString::fromLocal8Bit(fuse.readAll()));
            }
            QThread::msleep(20);
        }
        mounted = true;
        return true;
    }

    // The folder below the fault-injecting file system: its files as they reached the "device".
    QString backingPath(const QString& relative) const { return QDir(backingFolder).filePath(relative); }

    // Another folder shown at the mount point: the same file system, so the same device number.
    bool mountBind(const QString& source) { return mountWith({QStringLiteral("--bind"), source, mountPoint()}); }

    // Turns the mounted volume read-only, as a write-protected card.
    bool remountReadOnly()
    {
        return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), mountPoint()}, &error);
    }

    QString mountPoint() const { return folder.filePath(mountName); }
    // The folder that holds the mount point, on the file system of the temporary folder.
    QString holder() const { return folder.path(); }
    QString filePath(const QString& relative) const { return QDir(mountPoint()).filePath(relative); }
    QString lastError() const { return error; }

    void unmount()
    {
        if (!mounted)
            return;
        if (!requestLimit.isEmpty()) {
            QFile limit(requestLimit);
            if (limit.open(QIODevice::WriteOnly))
                limit.write(requestLimitBefore);
            requestLimit.clear();
        }
        if (!run(QStringLiteral("umount"), {mountPoint()}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint()});
        mounted = false;
        if (fuse.state() != QProcess::NotRunning && !fuse.waitForFinished(10000)) {
            fuse.kill();
            fuse.waitForFinished();
        }
    }

private:
    bool findSource(QString* source) // the device of the mounted volume
    {
        if (!run(QStringLiteral("findmnt"), {QStringLiteral("-no"), QStringLiteral("SOURCE"), mountPoint()}, source))
            return fail(QStringLiteral("no source of ") + mountPoint());
        *source = source->trimmed();
        return true;
    }
    bool isMounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray point = " " + QFile::encodeName(mountPoint()) + " ";
        return table.readAll().contains(point);
    }
    bool mountWith(const QStringList& arguments)
    {
        if (!folder.isValid() || !QDir().mkpath(mountPoint()))
            return fail(QStringLiteral("no mount point"));
        mounted = run(QStringLiteral("mount"), arguments, &error);
        return mounted;
    }
    bool fail(const QString& text)
    {
        error = text;
        return false;
    }

    QString mountName;
    QTemporaryDir folder;
    QString backingFolder;
    QProcess fuse;
    QString error;
    QString requestLimit; // the loop device's limit that limitRequests set
    QByteArray requestLimitBefore;
    bool mounted = false;
};

// An ext4 volume of megabytes (4096-byte blocks) mounted by volume, whose device is an image file on the fault file
// system that device mounts with fault; read directly (readDeviceDirectly) when direct. False with the reason in
// error.
inline bool mountExt4OnFaultyDevice(MountGuard& device, MountGuard& volume, const QString& fault, int megabytes,
                                    bool direct, QString* error)
{
    if (!device.mountFaultFs({fault + QStringLiteral("=volume.img")})) {
        *error = device.lastError();
        return false;
    }
    if (!volume.mountExt4(megabytes, device.filePath(QStringLiteral("volume.img")), 4096) ||
        (direct && !volume.readDeviceDirectly())) {
        *error = volume.lastError();
        return false;
    }
    return true;
}

// The device's write of bytes that hold failingWriteMarker fails (fail-marked-write).
inline bool mountExt4WithFailingWrites(MountGuard& device, MountGuard& volume, int megabytes, QString* error)
{
    return mountExt4OnFaultyDevice(device, volume, QStringLiteral("fail-marked-write"), megabytes, false, error);
}

// The device keeps the bytes of a write that holds changingWriteMarker changed (flip-marked-write), and what is read
// from the volume's device comes from it: a copy read back from the device then differs from what was written.
inline bool mountExt4WithChangingWrites(MountGuard& device, MountGuard& volume, int megabytes, QString* error)
{
    return mountExt4OnFaultyDevice(device, volume, QStringLiteral("flip-marked-write"), megabytes, true, error);
}

} // namespace mounttest

// Leaves the test with a clear reason where mounting is not possible.
#define MOUNTTEST_REQUIRE_ROOT()                                                                                       \
    do {                                                                                                               \
        if (!mounttest::isRoot())                                                                                      \
            QSKIP("mounting card volumes needs root; run the tests as root to include this case");                     \
    } while (0)
