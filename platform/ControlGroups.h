#pragma once

// The control groups of this process as /proc/self/cgroup names them, for the limits they set
// (SystemMemory, SystemCpus).

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace mb {

struct ControlGroup {
    bool unified = false;          // cgroup v2 (hierarchy 0, no controllers named)
    QList<QByteArray> controllers; // v1: the controllers of the hierarchy
    QString path;                  // without its leading and trailing slashes
};

// The groups of the text of /proc/self/cgroup: one line each, hierarchy-ID:controllers:path (the
// path may itself hold colons). Malformed lines and paths that try to leave the mount ("..") are
// left out.
QList<ControlGroup> controlGroups(const QByteArray &procSelfCgroup);

// Calls `visit` with the folder of the group `path` under `root` and then with that of each group
// above it, up to `root` itself.
void forGroupAndParents(const QString &root, QString path, const std::function<void(const QString &)> &visit);

} // namespace mb
