#include "OutputFile.h"

#include "EndingSignals.h"

#include "Exceptions.h"

#include <QFile>

#include <fcntl.h>
#include <libgen.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mb {

namespace {

// The new file not yet in place, for the signal handler (one at a time is all the command line has).
char pendingPath[PATH_MAX + 64];
std::atomic<bool> pendingSet{false};

void onSignal(int signal)
{
    if (pendingSet.load())
        unlink(pendingPath);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void setPending(const QByteArray &path)
{
    if (path.size() >= qsizetype(sizeof pendingPath))
        return;
    pendingSet = false;
    std::memcpy(pendingPath, path.constData(), size_t(path.size()) + 1);
    pendingSet = true;
}

void clearPending()
{
    pendingSet = false;
}

int connectSocket(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

mode_t currentUmask()
{
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

} // namespace

OutputFile::OutputFile(QByteArray path, Targets targets) : m_path(std::move(path)), m_targets(targets) {}

OutputFile::OutputFile(const QString &path, Targets targets) : m_path(QFile::encodeName(path)), m_targets(targets) {}

OutputFile::OutputFile(int fd, QByteArray name) : m_path(std::move(name)), m_fd(fd), m_inPlace(true) {}

OutputFile::~OutputFile()
{
    if (!m_committed)
        discard();
    else if (m_ownFd && m_fd >= 0)
        close(m_fd);
}

QString OutputFile::displayName() const
{
    return isStandardOutput(m_path) ? QStringLiteral("-") : QFile::decodeName(m_path);
}

Exception writeFailure(const QString &name, const QString &reason)
{
    return Exception(QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2").arg(name, reason));
}

void OutputFile::fail(int error) const
{
    throw writeFailure(displayName(), systemReason(error));
}

void OutputFile::fail(const QString &reason) const
{
    throw writeFailure(displayName(), reason);
}

namespace {

QByteArray folderOf(const QByteArray &path)
{
    QByteArray copy = path;
    return QByteArray(dirname(copy.data()));
}

} // namespace

QByteArray OutputFile::finalTarget(bool exists) const
{
    if (exists) {
        char resolved[PATH_MAX];
        return realpath(m_path.constData(), resolved) ? QByteArray(resolved) : m_path;
    }
    // A dangling link: follow it (and any link it names) to the name the new file gets.
    QByteArray target = m_path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(target.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char link[PATH_MAX];
        const ssize_t n = readlink(target.constData(), link, sizeof link);
        if (n <= 0 || size_t(n) >= sizeof link)
            break;
        const QByteArray next(link, n);
        target = next.startsWith('/') ? next : folderOf(target) + '/' + next;
    }
    return target;
}

namespace {

// Closed, or open for reading only (the command line holds a closed one so with /dev/null).
bool standardOutputWritable()
{
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

} // namespace

void OutputFile::check() const
{
    if (m_fd >= 0)
        return;
    if (toStandardOutput()) {
        if (!standardOutputWritable())
            fail(QStringLiteral("Die Standardausgabe ist geschlossen"));
        return;
    }
    if (m_path.isEmpty())
        fail(ENOENT);
    struct stat st {};
    if (stat(m_path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        if (!S_ISREG(st.st_mode) && m_targets == Targets::RegularFiles)
            fail(QStringLiteral("Das Ziel ist keine gewöhnliche Datei"));
        return;
    }
    if (errno != ENOENT)
        fail(errno);
    // A new file: a name ending in "/" names a folder, and the folder it goes into must exist.
    const QByteArray target = finalTarget(false);
    if (target.endsWith('/'))
        fail(ENOTDIR);
    if (stat(folderOf(target).constData(), &st) != 0)
        fail(errno);
    if (!S_ISDIR(st.st_mode))
        fail(ENOTDIR);
}

void OutputFile::open()
{
    if (m_fd >= 0)
        return;
    if (toStandardOutput()) {
        check();
        m_fd = STDOUT_FILENO;
        m_inPlace = true;
        return;
    }
    if (m_path.isEmpty())
        fail(ENOENT);
    struct stat existing {};
    const bool exists = stat(m_path.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        fail(errno);
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            fail(EISDIR);
        if (!S_ISREG(existing.st_mode) && m_targets == Targets::RegularFiles)
            fail(QStringLiteral("Das Ziel ist keine gewöhnliche Datei"));
        if (!S_ISREG(existing.st_mode)) {
            // A device, a FIFO or a socket: write through it, never replace it.
            m_fd = S_ISSOCK(existing.st_mode) ? connectSocket(m_path)
                                              : ::open(m_path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0)
                fail(errno);
            m_inPlace = true;
            m_ownFd = true;
            return;
        }
    }
    // A symbolic link stays and the file it points to is replaced (or created).
    m_target = finalTarget(exists);
    if (m_target.endsWith('/'))
        fail(ENOTDIR);
    QByteArray base = m_target;
    QByteArray name(basename(base.data()));
    // "." + name + ".XXXXXX" must itself be a valid name: a long name lends only its beginning.
    constexpr qsizetype nameMax = NAME_MAX - 8;
    if (name.size() > nameMax)
        name.truncate(nameMax);
    QByteArray temporary = folderOf(m_target) + "/." + name + ".XXXXXX";
    if (temporary.size() > PATH_MAX)
        fail(ENAMETOOLONG);
    int fd = -1;
    {
        // No signal between the file and the note of its name: it would leave the file behind.
        const EndingSignalsBlocked blocked;
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd >= 0)
            setPending(temporary);
    }
    if (fd < 0)
        fail(errno);
    m_fd = fd;
    m_ownFd = true;
    m_temporary = temporary;
    if (exists) {
        // Keep owner and permission bits; a user who may not give the file away keeps it himself.
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)fchown(fd, uid_t(-1), existing.st_gid);
        fchmod(fd, existing.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~currentUmask());
    }
}

void OutputFile::write(const void *data, std::size_t size)
{
    open();
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        p += n;
        size -= size_t(n);
    }
}

void OutputFile::commit()
{
    open();
    if (m_inPlace) {
        if (m_ownFd) {
            const int fd = m_fd;
            m_fd = -1;
            if (close(fd) != 0 && errno != EINTR)
                fail(errno);
        }
        m_committed = true;
        return;
    }
    if (fsync(m_fd) != 0 && errno != EINVAL)
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 && errno != EINTR)
        fail(errno);
    if (rename(m_temporary.constData(), m_target.constData()) != 0)
        fail(errno);
    clearPending();
    m_committed = true;
}

void OutputFile::discard() noexcept
{
    if (m_ownFd && m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty()) {
        clearPending();
        unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

void OutputFile::removeUnfinishedOnSignals()
{
    // Every signal whose default ends the program without a fault of its own; one the caller set
    // to be ignored (nohup) stays ignored.
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&endingSignals(), s) != 1)
            continue;
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::signal(s, onSignal);
    }
    // A file past the size limit is a write fault with its reason (EFBIG), not the end of the program.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace mb
