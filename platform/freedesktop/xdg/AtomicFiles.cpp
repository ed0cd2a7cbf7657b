#include "AtomicFiles.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

// Not QSaveFile: it resolves a link at the target and writes where the link points.
bool AtomicFiles::writeAtomically(const QString &path, const QString &text)
{
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty() || target.endsWith('/'))
        return false;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    const QByteArray name = target.mid(slash + 1);

    // mkstemp opens with O_CREAT | O_EXCL: it makes a new file or fails, and
    // never follows a link someone planted under the random name.
    QByteArray temporary = directory + (directory.endsWith('/') ? "." : "/.") + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = writeAll(fd, text.toUtf8()) && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename replaces the directory entry itself: a link at the target is
    // replaced, not followed. In a sticky directory it fails for a target
    // that belongs to another user, which is a failed write.
    if (ok)
        ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    const int dir = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
