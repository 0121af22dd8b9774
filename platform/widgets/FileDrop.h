#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

namespace mb {

// The one local file a drag carries, or an empty string when it carries none or more than one.
QString droppedFile(const QMimeData *data);

// Lets files be dropped on a window: a drag that carries one local file is accepted anywhere on
// `window`, its fields included (their own drops of text stay as they were); on the drop,
// `dropped` gets the file's name. Other drags are left alone. `dropped` runs inside the handler
// wrapper, so a refused file shows the error box.
class FileDrop : public QObject {
public:
    FileDrop(QWidget *window, std::function<void(const QString &path)> dropped);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> m_dropped;
};

} // namespace mb
