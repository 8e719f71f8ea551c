#pragma once
// The shell's home tab: the publishing calendar across all known projects. Until the
// calendar itself is built this shows its welcome state while no project is known, and
// a plain caption otherwise.
#include <QWidget>
#include <functional>

namespace ui {
class EmptyState;
}

using ShowProject = std::function<void(const QString& folder)>;
using OpenFolder = std::function<void()>;

class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    // `showProject` switches the shell to a project; `openFolder` asks for a folder to open.
    CalendarScreen(ShowProject showProject, OpenFolder openFolder, QWidget* parent = nullptr);
    void sync();

    ui::EmptyState* emptyState() const { return _empty; }

private:
    ShowProject _showProject;
    OpenFolder _openFolder;
    ui::EmptyState* _empty;
};
