/*
 * Walks a relative path through a chain of folder descriptors, each name looked up in the folder
 * just opened. When a link stops the walk, the whole path is resolved and walked once more from
 * root. Separately, lifts the soft limit of open files.
 */
#include "descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

int openNamesBelow(const QString& root, const QString& relative, bool resolved)
{
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int at = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; at >= 0 && i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        const int next = ::openat(at, QFile::encodeName(names.at(i)).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
        // Saved because close may overwrite errno.
        const int error = errno;
        ::close(at);
        // With O_DIRECTORY a link can show as ENOTDIR instead of ELOOP. On the second walk either
        // one is final, which bounds the recursion.
        if (next < 0 && (error == ELOOP || error == ENOTDIR) && !resolved) {
            const QString target = QFileInfo(QDir(root).filePath(relative)).canonicalFilePath();
            const QString base = QFileInfo(root).canonicalFilePath();
            if (target.isEmpty()) {
                errno = ENOENT;
                return -1;
            }
            // The slash keeps /data/pics2/x from passing as inside /data/pics.
            if (!target.startsWith(base + QLatin1Char('/'))) {
                errno = EXDEV;
                return -1;
            }
            return openNamesBelow(root, target.mid(base.size() + 1), true);
        }
        errno = error;
        at = next;
    }
    return at;
}

} // namespace

int openBelow(const QString& root, const QString& relative)
{
    return openNamesBelow(root, relative, false);
}

long raiseOpenFileLimit(long wanted)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(wanted)) {
        // Soft 1024, hard 4096, wanted 8192 gives 4096.
        const rlim_t raised =
            limit.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : std::min(limit.rlim_max, rlim_t(wanted));
        if (raised > limit.rlim_cur) {
            struct rlimit more = limit;
            more.rlim_cur = raised;
            if (::setrlimit(RLIMIT_NOFILE, &more) == 0)
                limit = more;
        }
    }
    // An unlimited soft limit is reported as wanted; after a failed setrlimit the old limit is
    // returned.
    return limit.rlim_cur == RLIM_INFINITY ? wanted : long(limit.rlim_cur);
}
