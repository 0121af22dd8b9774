/*
 * Works out how many processors the process may use at once, at least 1. The count comes from the
 * scheduler's affinity mask, or from the hardware count when the mask gives none, and is then
 * lowered to the CPU quota of the control groups. The quota search covers both group layouts and
 * takes the tightest value found. Within it 0 stands for no quota, which is also what a file that
 * cannot be opened leads to.
 */
#include "SystemCpus.h"

#include "ControlGroups.h"

#include <QFile>
#include <QList>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace mb {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// A whole positive decimal number of at most 18 digits.
std::optional<long long> positiveNumber(const QByteArray &text)
{
    // Eighteen digits fit in a long long with room to spare, so neither this loop nor the rounding
    // sum in processorsOf can overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        // "max" and "-1" both stop here, which is how an absent quota is recognised.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value > 0 ? std::optional<long long>(value) : std::nullopt;
}

// Whole processors a quota of `quota` per `period` gives, rounded up; 0 for none.
int processorsOf(std::optional<long long> quota, std::optional<long long> period)
{
    if (!quota || !period)
        return 0;
    // 150000 per 100000 gives 249999 / 100000 = 2, so a partial processor counts as a whole one.
    const long long whole = (*quota + *period - 1) / *period;
    return int(std::clamp<long long>(whole, 1, INT_MAX));
}

// v2: "max 100000" is no quota, "150000 100000" one and a half processors.
int v2Quota(const QString &dir)
{
    const QList<QByteArray> fields = readSmallFile(dir + QStringLiteral("/cpu.max")).simplified().split(' ');
    if (fields.size() != 2)
        return 0;
    return processorsOf(positiveNumber(fields[0]), positiveNumber(fields[1]));
}

// v1: a quota of -1 is none.
int v1Quota(const QString &dir)
{
    return processorsOf(positiveNumber(readSmallFile(dir + QStringLiteral("/cpu.cfs_quota_us")).trimmed()),
                        positiveNumber(readSmallFile(dir + QStringLiteral("/cpu.cfs_period_us")).trimmed()));
}

int leastQuota(int a, int b)
{
    // A plain minimum would let the 0 of a group without a quota hide a real limit.
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

// The least quota of the group `relative` under `root` and of each group above it.
int groupQuota(const QString &root, const QString &relative, int (*quota)(const QString &))
{
    int least = 0;
    forGroupAndParents(root, relative, [&](const QString &dir) { least = leastQuota(least, quota(dir)); });
    return least;
}

} // namespace

int controlGroupCpuQuota(const QByteArray &procSelfCgroup, const QString &mountRoot)
{
    int least = 0;
    for (const ControlGroup &group : controlGroups(procSelfCgroup)) {
        if (group.unified) {
            // The unified tree is looked for at the mount root and in its "unified" folder; a
            // place without the file adds no quota.
            for (const QString &mount : {mountRoot, mountRoot + QStringLiteral("/unified")})
                least = leastQuota(least, groupQuota(mount, group.path, v2Quota));
        } else if (group.controllers.contains("cpu")) {
            for (const QString &mount :
                 {mountRoot + QStringLiteral("/cpu"), mountRoot + QStringLiteral("/cpu,cpuacct")})
                least = leastQuota(least, groupQuota(mount, group.path, v1Quota));
        }
    }
    return least;
}

int affinityCpus()
{
    // Masks grow until the kernel's fits: machines with more than 1024 processors exist.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (!set)
            return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count;
        }
        CPU_FREE(set);
        // EINVAL leads to another try with a doubled mask; after a different error the 0 sends
        // usableCpus to its fallback.
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}

int usableCpus()
{
    int cpus = affinityCpus();
    // hardware_concurrency may return 0 when the count is not known, hence the floor of 1.
    if (cpus <= 0)
        cpus = int(std::max(1u, std::thread::hardware_concurrency()));
    const int quota =
        controlGroupCpuQuota(readSmallFile(QStringLiteral("/proc/self/cgroup")), QStringLiteral("/sys/fs/cgroup"));
    if (quota > 0)
        cpus = std::min(cpus, quota);
    return std::max(1, cpus);
}

} // namespace mb
