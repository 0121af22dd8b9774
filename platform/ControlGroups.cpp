/*
 * Parses the text of /proc/self/cgroup into groups and walks from a group's folder up to the root.
 * The walk cuts the path as plain text, so it relies on the parser's trimmed slashes and refused
 * "..".
 */
#include "ControlGroups.h"

#include <optional>

namespace mb {

namespace {

std::optional<QString> groupPath(const QByteArray &field)
{
    QString path = QString::fromUtf8(field);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    // Whole components are compared, so a name such as "a..b" passes.
    if (path.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    return path;
}

} // namespace

QList<ControlGroup> controlGroups(const QByteArray &procSelfCgroup)
{
    QList<ControlGroup> groups;
    for (const QByteArray &line : procSelfCgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const std::optional<QString> path = groupPath(line.mid(second + 1));
        if (!path)
            continue;
        ControlGroup group;
        group.controllers = line.mid(first + 1, second - first - 1).split(',');
        // Splitting an empty field gives one empty item, not an empty list, so "0::/a" matches
        // here.
        group.unified = line.left(first) == "0" && group.controllers == QList<QByteArray>{QByteArray()};
        group.path = *path;
        groups.push_back(group);
    }
    return groups;
}

void forGroupAndParents(const QString &root, QString path, const std::function<void(const QString &)> &visit)
{
    for (;;) {
        // "a/b" visits root/a/b, root/a, then root, where the empty path ends the loop.
        visit(path.isEmpty() ? root : root + u'/' + path);
        if (path.isEmpty())
            return;
        const qsizetype slash = path.lastIndexOf(u'/');
        path = slash < 0 ? QString() : path.left(slash);
    }
}

} // namespace mb
