#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mb {

// How much memory this process may still take, from every limit that binds it: the machine's
// memory, the address-space and data-segment limits (RLIMIT_AS, RLIMIT_DATA) less what the
// process already uses of them, and its control group's memory limit (cgroup v2 memory.max, v1
// memory.limit_in_bytes, of its own group and every group above it) less the group's use.
// Figures in bytes; -1 means no such limit, or none that could be read.
struct MemoryFigures {
    int64_t physical = -1;
    int64_t addressSpaceLimit = -1;
    int64_t addressSpaceUsed = 0;
    int64_t dataLimit = -1;
    int64_t dataUsed = 0;
    int64_t groupRoom = -1; // the least (limit - use) over the control groups with a limit
};

// The figures as they are now.
MemoryFigures readMemoryFigures();

// The least room the figures leave, never below 0; the largest value of int64_t when nothing
// is known at all.
int64_t availableMemoryLimit(const MemoryFigures &figures);

// availableMemoryLimit(readMemoryFigures()): the bytes this process may still take now.
int64_t availableMemoryLimit();

// The control-group part of the figures: `procSelfCgroup` is the text of /proc/self/cgroup,
// `mountRoot` the folder cgroup file systems are mounted under (/sys/fs/cgroup). A v2 group is
// looked for under the root itself and under "unified", a v1 memory group under "memory".
// Malformed or missing files count as no limit.
int64_t controlGroupRoom(const QByteArray &procSelfCgroup, const QString &mountRoot);

} // namespace mb
