/*
 * Works out how many bytes the process may still take, in two steps: readMemoryFigures() collects
 * the figures from sysconf, getrlimit, /proc and the cgroup mount, and availableMemoryLimit()
 * reduces them to the least room. The second step does arithmetic on the struct alone, so it also
 * works on made-up figures. A negative number stands for a limit that is absent or unknown, and
 * leastRoom() keeps it from winning a minimum. Nothing is cached, so a call without figures reads
 * the system again.
 */
#include "SystemMemory.h"

#include "ControlGroups.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace mb {

namespace {

// v1 writes "no limit" as the largest multiple of the page size below 2^63.
constexpr int64_t unlimitedFrom = int64_t(1) << 62;

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report a size of 0, so the read goes by a fixed cap instead of the file's
    // size; text past 64 KiB is dropped.
    return file.read(64 * 1024);
}

// A whole non-negative decimal number in the file, blanks and a line end around it allowed.
std::optional<int64_t> readNumber(const QString &path)
{
    const QByteArray text = readSmallFile(path).trimmed();
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        // The word "max", which cgroup v2 writes for no limit, ends here, so groupRoom() passes
        // over that group.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The room left in the group `relative` under `root` and in each group above it, the least of them.
int64_t groupRoom(const QString &root, const QString &relative, const char *limitFile, const char *usageFile)
{
    int64_t room = -1;
    forGroupAndParents(root, relative, [&](const QString &dir) {
        const std::optional<int64_t> limit = readNumber(dir + u'/' + QLatin1String(limitFile));
        if (limit && *limit < unlimitedFrom) {
            // A usage file that cannot be read counts as 0, which leaves the whole limit as room.
            const int64_t used = readNumber(dir + u'/' + QLatin1String(usageFile)).value_or(0);
            // Use can stand above the limit; the clamp matters because a negative result would
            // read as no limit. With 500 less 200 in the group and 400 less 350 in its parent, the
            // room goes from 300 to 50.
            const int64_t left = std::max<int64_t>(0, *limit - used);
            room = room < 0 ? left : std::min(room, left);
        }
    });
    return room;
}

// A plain std::min would let the -1 of an absent limit win: here (-1, 300) gives 300, and -1 comes
// back only when both are absent.
int64_t leastRoom(int64_t a, int64_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

// The soft limit, which is the one that makes an allocation fail; -1 for none.
int64_t softLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return limit.rlim_cur > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : int64_t(limit.rlim_cur);
}

// "VmSize" and "VmData" of /proc/self/status, in bytes.
void readProcessUse(int64_t &addressSpace, int64_t &data)
{
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/self/status")).split('\n');
    for (const QByteArray &line : lines) {
        // Both prefixes are seven characters long, which mid(7) below relies on. "VmSize: 2048 kB"
        // gives 2048, stored as 2097152 bytes; a missing or malformed line leaves the caller's
        // value as it was.
        int64_t *target = line.startsWith("VmSize:") ? &addressSpace : line.startsWith("VmData:") ? &data : nullptr;
        if (!target)
            continue;
        bool ok = false;
        const int64_t kib = line.mid(7).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok && kib >= 0)
            *target = kib * 1024;
    }
}

} // namespace

int64_t controlGroupRoom(const QByteArray &procSelfCgroup, const QString &mountRoot)
{
    int64_t room = -1;
    for (const ControlGroup &group : controlGroups(procSelfCgroup)) {
        if (group.unified) {
            // The v2 tree may be mounted at either place; a place without the files yields -1 and
            // drops out.
            for (const QString &mount : {mountRoot, mountRoot + QStringLiteral("/unified")})
                room = leastRoom(room, groupRoom(mount, group.path, "memory.max", "memory.current"));
        } else if (group.controllers.contains("memory")) {
            room = leastRoom(room, groupRoom(mountRoot + QStringLiteral("/memory"), group.path, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
        }
    }
    return room;
}

MemoryFigures readMemoryFigures()
{
    MemoryFigures f;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Unknown, it counts as 4 GiB, so a single picture may still take 2 GiB.
    f.physical = pages > 0 && pageSize > 0 ? int64_t(pages) * int64_t(pageSize) : int64_t(4) << 30;
    readProcessUse(f.addressSpaceUsed, f.dataUsed);
    f.addressSpaceLimit = softLimit(RLIMIT_AS);
    f.dataLimit = softLimit(RLIMIT_DATA);
    f.groupRoom =
        controlGroupRoom(readSmallFile(QStringLiteral("/proc/self/cgroup")), QStringLiteral("/sys/fs/cgroup"));
    return f;
}

int64_t availableMemoryLimit(const MemoryFigures &f)
{
    int64_t room = f.physical;
    if (f.addressSpaceLimit >= 0)
        room = leastRoom(room, std::max<int64_t>(0, f.addressSpaceLimit - f.addressSpaceUsed));
    if (f.dataLimit >= 0)
        room = leastRoom(room, std::max<int64_t>(0, f.dataLimit - f.dataUsed));
    room = leastRoom(room, f.groupRoom);
    return room < 0 ? std::numeric_limits<int64_t>::max() : room;
}

int64_t availableMemoryLimit()
{
    return availableMemoryLimit(readMemoryFigures());
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    // The allocator keeps freed blocks for reuse; this asks glibc to hand free memory back to the
    // system. With another C library the function does nothing.
    malloc_trim(0);
#endif
}

} // namespace mb
