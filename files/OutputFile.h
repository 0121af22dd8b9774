#pragma once

#include "Exceptions.h"
#include "SystemReason.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace mb {

// The fault of a file that cannot be written: "Die Datei 'NAME' kann nicht geschrieben werden:
// REASON".
Exception writeFailure(const QString &name, const QString &reason);

// Where a written picture goes, opened on the first write (so a render that fails before its first
// row leaves nothing behind):
// - "-" is standard output;
// - an existing device, FIFO or socket is written in place (or refused: Targets::RegularFiles);
// - anything else is written into a new file beside it, which commit() moves over the name. An
//   existing file keeps its owner (where the system lets us) and its permission bits; a symbolic
//   link keeps pointing at it, and one whose target does not exist yet gets it created. Other
//   hard links of a replaced file keep the old picture.
// Every failure throws mb::Exception: "Die Datei 'NAME' kann nicht geschrieben werden: REASON".
class OutputFile {
public:
    enum class Targets {
        Any,          // the command line: "-", devices, FIFOs and sockets are written through
        RegularFiles, // the window: a name is always a file; anything else already there is refused
    };
    explicit OutputFile(QByteArray path, Targets targets = Targets::Any); // the name's bytes as the system has them
    explicit OutputFile(const QString &path, Targets targets = Targets::Any);
    // Writes through `fd`, left open and the caller's (a pipe into another program); `name` is
    // what messages call it.
    OutputFile(int fd, QByteArray name);
    ~OutputFile(); // without commit(): the new file is removed, the old one untouched
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Refuses, before any work is done for it, a name that open() would refuse now: a missing
    // folder, a name ending in "/" that is no folder, a folder, a non-regular file where only
    // regular files may be. Creates nothing.
    void check() const;
    void open();
    void write(const void *data, std::size_t size);
    // Everything written: flushes and moves the new file into place (or closes the device).
    void commit();

    QString displayName() const;
    bool isOpen() const noexcept { return m_fd >= 0; }
    // Where the bytes go once open (-1 before): for another program that writes the file.
    int descriptor() const noexcept { return m_fd; }
    // Written in place (standard output, a device, a pipe or a socket) rather than replaced.
    bool inPlace() const noexcept { return m_inPlace; }
    static bool isStandardOutput(const QByteArray &path) { return path == "-"; }
    bool toStandardOutput() const noexcept { return m_targets == Targets::Any && isStandardOutput(m_path); }

    // On SIGINT, SIGTERM, SIGHUP and every other signal that ends a program by default without a
    // fault of its own (SIGQUIT, SIGUSR1, SIGALRM, ...) remove a new file not yet moved into place,
    // then end as the signal would; a signal the caller ignores stays ignored. SIGXFSZ is ignored,
    // so a file past the size limit fails with its reason. For the command line; a window has no
    // need of it.
    static void removeUnfinishedOnSignals();

private:
    [[noreturn]] void fail(int error) const;
    [[noreturn]] void fail(const QString &reason) const;
    // Where the new file goes: the name, or the end of its chain of symbolic links.
    QByteArray finalTarget(bool exists) const;
    void discard() noexcept;

    QByteArray m_path;
    Targets m_targets = Targets::Any;
    QByteArray m_target;    // the file replaced: m_path, or where its symbolic link points
    QByteArray m_temporary; // the new file beside it, until commit()
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_ownFd = false;
    bool m_committed = false;
};

} // namespace mb
