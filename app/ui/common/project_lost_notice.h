#pragma once
// What a screen of a project shows once the project folder was moved or deleted while it
// was open: the notice, and the two ways on: choose the folder's new place (the project,
// its records and what its screens hold are taken there, see services/project_relocation.h)
// or close the project or the screen. The notice follows its project to every new place
// chosen (from any screen), so that a later loss there asks about the folder it left.
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QPushButton;

namespace ui {

class EmptyState;

class ProjectLostNotice : public QWidget {
    Q_OBJECT
public:
    // What the second button closes: the project's tab, or the screen showing the notice.
    enum class Closing { project, screen };

    ProjectLostNotice(QString projectPath, Closing closing, QWidget* parent = nullptr);
    // `unsaved`: the screen holds changes, which go to the new place with it.
    void sync(bool unsaved = false);

    QString title() const;
    QString text() const;
    QPushButton* closeButton() const { return _close; }
    QPushButton* relocateButton() const { return _relocate; }

Q_SIGNALS:
    void closeRequested();

private:
    QString _projectPath;
    Closing _closing;
    EmptyState* _state;
    QPushButton* _relocate;
    QPushButton* _close;
};

// What every write into a set's folder asks first: whether the set is still in the
// project's store and the project folder where it was. True when so; else `lost` runs when
// the folder went, or `gone` gets the store's reason (a set another copy deleted).
bool setInPlace(const QString& projectPath, const QString& setId, const std::function<void()>& lost,
                const std::function<void(const QString&)>& gone);

// Asks for the lost project's new place and takes it there; a notice on the window says
// what came of it (a folder without a project, the changes kept as versions). True when
// the project was taken: data::LostProjects::found has told the open screens by then.
QCoro::Task<bool> chooseNewPlace(QWidget* context, QString projectPath);
// "Choose its new place", in the interface language.
QString chooseNewPlaceText();

} // namespace ui
