#include "MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace mb {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
qint64 statusBytes(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return qint64(std::stoll(line.substr(length + 1))) * 1024;
    }
    return 0;
}

// The first number in a file, or -1 when it is missing or says "max".
qint64 fileNumber(const std::string &path)
{
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word == "max")
        return -1;
    try {
        return qint64(std::stoll(word));
    } catch (...) {
        return -1;
    }
}

// The process's control group folder: for cgroup v2 the path after "0::" under /sys/fs/cgroup,
// for v1 the memory controller's path under /sys/fs/cgroup/memory.
std::string cgroupFolder(bool v1)
{
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string rest = line.substr(colon + 1);
        if (!v1 && line.compare(0, 3, "0::") == 0)
            return "/sys/fs/cgroup" + line.substr(3);
        if (v1 && rest.compare(0, 7, "memory:") == 0)
            return "/sys/fs/cgroup/memory" + rest.substr(7);
    }
    return {};
}

} // namespace

qsizetype memoryLimit()
{
    qint64 limit = std::numeric_limits<qint64>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    limit = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / 2 : qint64(1) << 31;

    auto lower = [&](qint64 cap, qint64 used) { limit = std::min(limit, std::max<qint64>(cap - used, 0)); };
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        lower(qint64(r.rlim_cur), statusBytes("VmSize"));
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        lower(qint64(r.rlim_cur), statusBytes("VmData"));
    // Every control group up the tree may cap the memory; the tightest one counts. v1 says
    // "no limit" with a huge number, which the half of physical memory is below anyway.
    const struct {
        bool v1;
        const char *root, *max, *current;
    } layouts[] = {{false, "/sys/fs/cgroup", "/memory.max", "/memory.current"},
                   {true, "/sys/fs/cgroup/memory", "/memory.limit_in_bytes", "/memory.usage_in_bytes"}};
    for (const auto &layout : layouts) {
        std::string folder = cgroupFolder(layout.v1);
        if (folder.empty())
            continue;
        while (true) {
            const qint64 max = fileNumber(folder + layout.max);
            if (max >= 0)
                lower(max, std::max<qint64>(fileNumber(folder + layout.current), 0));
            if (folder.size() <= std::strlen(layout.root))
                break;
            folder.erase(folder.rfind('/'));
        }
    }
    return qsizetype(limit);
}

} // namespace mb
