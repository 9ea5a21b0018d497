#!/usr/bin/python3
"""A FUSE file system that mirrors a folder and misbehaves on purpose.

    /usr/bin/python3 faultfs.py BACKING MOUNTPOINT [--fault NAME[=GLOB]] ...

Every operation is passed through to BACKING. A fault applies to the files whose name (the last path
component) matches GLOB (all files when it is left out):

    flip-write   the first byte of every write is inverted on its way to BACKING: the writer's page cache
                 holds the right bytes, the device the wrong ones
    flip-first-read  the first read of every file returns the lowest bit of its first byte inverted, and
                 every later read the right bytes: a worn card reader that hands over one wrong bit without an error
    fail-fsync   fsync and fdatasync fail with EIO
    fail-fsyncdir  the flush of a folder (fsync of a folder, which makes the names in it durable) fails
                 with EIO; GLOB matches the folder's name
    fail-read    reads fail with EIO
    fail-read-after  reads of bytes past --fail-after BYTES (8 MiB by default) fail with EIO: a card that
                 breaks down in the middle of a file
    slow-read    every read waits --read-delay seconds (0.05 by default) first
    paced-read   reads are served at --read-rate MB/s (61 by default), all matching files together by one
                 clock, as one card reader shares its bandwidth among the files read from it
    slow-write   the first write of every file waits --write-delay seconds (0.05 by default) first
    fail-marked-write  a write whose bytes hold MARKED ("faultfs: fail this write") fails with EIO: under a
                 file system loop-mounted from a matching image file, the write-back of the one file whose
                 content holds them fails on its way to the "device"
    flip-marked-write  a write whose bytes hold FLIPPED ("faultfs: flip this write") reaches BACKING with the
                 first byte of those bytes inverted: the "device" under a loop-mounted file system keeps one
                 file's bytes changed (seen by reads that reach this file system: the loop device's direct I/O)

--read-only mounts the file system read-only, as a write-protected card.

--open-log FILE appends the path of every file opened (below the mount point, one per line) to FILE, so that a
test can tell which files a job read.

--read-log FILE appends a line "<path> <offset> <bytes>" for every read served (the path below the mount
point), so that a test can add up how often each file was read. The kernel keeps no file's pages from one open
to the next here, so that each opening that reads a file again reaches the file system and is counted; within
one opening, pages the kernel read ahead are served once.

--claim-free BYTES makes the file system tell that much space available, whatever BACKING has, as network
shares and thin volumes may: the writes still fail where BACKING is full.

Runs in the foreground until the mount point is unmounted (umount or fusermount -u). A new fault is one
entry in FAULTS and a check in the operation it changes. Needs Debian's python3-fusepy, which only
/usr/bin/python3 sees.
"""

import argparse
import errno
import fnmatch
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

FAULTS = {
    "flip-write": "invert the first byte of every write",
    "flip-first-read": "the first read of every file inverts one bit, later reads are right",
    "fail-fsync": "fsync and fdatasync fail with EIO",
    "fail-fsyncdir": "the flush of a folder fails with EIO",
    "fail-read": "reads fail with EIO",
    "fail-read-after": "reads past --fail-after bytes fail with EIO",
    "slow-read": "every read waits --read-delay seconds first",
    "paced-read": "reads are served at --read-rate MB/s, by one clock for all matching files",
    "slow-write": "the first write of every file waits --write-delay seconds first",
    "fail-marked-write": "a write holding the bytes of MARKED fails with EIO",
    "flip-marked-write": "a write holding the bytes of FLIPPED reaches BACKING with their first byte inverted",
}

MARKED = b"faultfs: fail this write"
FLIPPED = b"faultfs: flip this write"


class FaultFs(Operations):
    def __init__(self, backing, faults, read_delay, write_delay, claim_free, fail_after=0, read_rate=61.0,
                 open_log=None, read_log=None):
        self.backing = os.path.realpath(backing)
        self.faults = faults  # name -> list of globs
        self.read_delay = read_delay
        self.write_delay = write_delay
        self.claim_free = claim_free
        self.fail_after = fail_after
        self.read_rate = read_rate * 1e6  # bytes per second
        self.pace_lock = threading.Lock()
        self.pace_free_at = 0.0  # when the paced reads' device is next free
        self.read_once = set()  # the files whose first read flip-first-read has spoilt
        self.read_once_lock = threading.Lock()
        self.open_log = open_log
        self.open_log_lock = threading.Lock()
        self.read_log = read_log
        self.read_log_lock = threading.Lock()

    def pace(self, size):
        # One device for every paced read: each takes its share of the clock after the ones before it, and a
        # device that was idle has saved no time for later.
        with self.pace_lock:
            start = max(time.monotonic(), self.pace_free_at)
            self.pace_free_at = start + size / self.read_rate
            done = self.pace_free_at
        delay = done - time.monotonic()
        if delay > 0:
            time.sleep(delay)

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def hits(self, fault, path):
        name = os.path.basename(path)
        return any(fnmatch.fnmatchcase(name, glob) for glob in self.faults.get(fault, []))

    # Files and folders, passed through.

    def getattr(self, path, fh=None):
        st = os.lstat(self.real(path)) if fh is None else os.fstat(fh)
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self.real(path), length)
        else:
            os.ftruncate(fh, length)

    def utimens(self, path, times=None):
        os.utime(self.real(path), ns=times and tuple(int(t * 1e9) for t in times))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        result = {key: getattr(st, key) for key in keys}
        if self.claim_free is not None:
            claimed = self.claim_free // st.f_frsize
            result.update(f_bavail=claimed, f_bfree=claimed, f_blocks=max(st.f_blocks, claimed))
        return result

    def open(self, path, flags):
        if self.open_log:
            with self.open_log_lock, open(self.open_log, "a") as log:
                log.write(path + "\n")
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        # Read and write: the writer may read its file back through the same open file.
        return os.open(self.real(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def release(self, path, fh):
        os.close(fh)

    # Data, where the faults are.

    def read(self, path, size, offset, fh):
        if self.hits("fail-read", path):
            raise FuseOSError(errno.EIO)
        if offset + size > self.fail_after and self.hits("fail-read-after", path):
            raise FuseOSError(errno.EIO)
        if self.hits("slow-read", path):
            time.sleep(self.read_delay)
        data = os.pread(fh, size, offset)
        if self.hits("paced-read", path):
            self.pace(len(data))
        if data and self.hits("flip-first-read", path) and self.first_read(path):
            data = bytes([data[0] ^ 0x01]) + data[1:]
        if self.read_log:
            with self.read_log_lock, open(self.read_log, "a") as log:
                log.write("%s %d %d\n" % (path, offset, len(data)))
        return data

    def first_read(self, path):
        with self.read_once_lock:
            first = path not in self.read_once
            self.read_once.add(path)
        return first

    def write(self, path, data, offset, fh):
        if offset == 0 and self.hits("slow-write", path):
            time.sleep(self.write_delay)
        if MARKED in data and self.hits("fail-marked-write", path):
            raise FuseOSError(errno.EIO)
        at = data.find(FLIPPED) if self.hits("flip-marked-write", path) else -1
        if at >= 0:
            data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
        if data and self.hits("flip-write", path):
            data = bytes([data[0] ^ 0xFF]) + data[1:]
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsyncdir(self, path, datasync, fh):
        if self.hits("fail-fsyncdir", path):
            raise FuseOSError(errno.EIO)
        fd = os.open(self.real(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        return 0

    def fsync(self, path, datasync, fh):
        if self.hits("fail-fsync", path):
            raise FuseOSError(errno.EIO)
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("--fault", action="append", default=[], metavar="NAME[=GLOB]",
                        help="one of: " + ", ".join(sorted(FAULTS)))
    parser.add_argument("--read-delay", type=float, default=0.05, metavar="SECONDS")
    parser.add_argument("--write-delay", type=float, default=0.05, metavar="SECONDS")
    parser.add_argument("--claim-free", type=int, metavar="BYTES")
    parser.add_argument("--fail-after", type=int, default=8 << 20, metavar="BYTES")
    parser.add_argument("--read-rate", type=float, default=61.0, metavar="MBPS")
    parser.add_argument("--read-only", action="store_true")
    parser.add_argument("--open-log", metavar="FILE")
    parser.add_argument("--read-log", metavar="FILE")
    args = parser.parse_args()
    faults = {}
    for spec in args.fault:
        name, _, glob = spec.partition("=")
        if name not in FAULTS:
            parser.error("unknown fault %r (known: %s)" % (name, ", ".join(sorted(FAULTS))))
        faults.setdefault(name, []).append(glob or "*")
    if args.read_rate <= 0:
        parser.error("--read-rate must be above 0")
    fs = FaultFs(args.backing, faults, args.read_delay, args.write_delay, args.claim_free, args.fail_after,
                 args.read_rate, args.open_log and os.path.abspath(args.open_log),
                 args.read_log and os.path.abspath(args.read_log))
    FUSE(fs, args.mountpoint, foreground=True, nothreads=False, fsname="faultfs", ro=args.read_only)
    return 0


if __name__ == "__main__":
    sys.exit(main())
