#pragma once

#include <QByteArray>
#include <QString>

namespace mb {

// How many processors this process may really use: those of its affinity mask (taskset, a
// container's cpuset), and no more than its control group's CPU quota allows (cgroup v2
// cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us, of its own group and every group above
// it, rounded up). Never below 1. The machine's processor count says nothing of either.
int usableCpus();

// The control-group part: the least quota over the groups, in whole processors rounded up; 0 for
// no quota (or none that could be read). `procSelfCgroup` is the text of /proc/self/cgroup,
// `mountRoot` the folder cgroup file systems are mounted under (/sys/fs/cgroup). A v2 group is
// looked for under the root itself and under "unified", a v1 group under "cpu" and "cpu,cpuacct".
int controlGroupCpuQuota(const QByteArray &procSelfCgroup, const QString &mountRoot);

// The processors of the affinity mask; 0 when it cannot be read.
int affinityCpus();

} // namespace mb
