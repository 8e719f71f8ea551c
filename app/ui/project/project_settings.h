#pragma once
// The project dialogs: the channel dialog, the project properties dialog and the new
// project dialog, with their shared pieces (the row of project colours and a channel's
// publishing state). Each dialog function opens a modal dialog over the window of
// `context` and completes when it closes.
#include "app/models/channel.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
namespace publish {
class PublishConnections;
} // namespace publish
namespace publish {
class PublishQueue;
}

namespace ui {

// Adds a channel (none given) or edits one: the new or edited channel when "Save" was
// pressed with a name that is not blank; nothing when the dialog closed otherwise. A new
// channel gets a fresh 10-character id, an edited one keeps its id. Stores nothing.
QCoro::Task<std::optional<models::Channel>> showChannelDialog(QWidget* context, std::optional<models::Channel> channel = std::nullopt);

// The services the properties dialog reads and moves connections in; null members are
// the program's own.
struct ProjectDialogServices {
    publish::PublishConnections* connections = nullptr;
    publish::PublishQueue* queue = nullptr;
};

// Edits the project's names, colour, texts, video languages and channels. Channel changes
// are stored at once; "Save" writes the project's fields in one transaction and closes.
// A store error is shown as a notice and the dialog stays open with what was typed.
// Throws what reading the project's store throws (DbError) before the dialog opens.
QCoro::Task<void> showProjectSettings(QWidget* context, QString projectDir, ProjectDialogServices services = {});

// The answers of the new project dialog; the caller creates the project.
struct NewProjectResult {
    QString name;                // never blank: the folder's base name when none was typed
    int color = 0;               // 0..10
    bool addToGitignore = false; // asked only in a git repository that does not ignore the data folder

    bool operator==(const NewProjectResult&) const = default;
};

// Asks for the name and colour of a project in `folder`; nothing when cancelled.
QCoro::Task<std::optional<NewProjectResult>> showNewProjectDialog(QWidget* context, QString folder);

// The eleven project colours as 24 px circles, 6 px apart; the circle of `selected` has a
// 2 px ring in the on-surface colour (none when `selected` is outside 0..10). A tap emits
// `changed` with the circle's index; the owner stores it and calls sync.
class ColorPickerRow : public QWidget {
    Q_OBJECT
public:
    explicit ColorPickerRow(int selected = 0, QWidget* parent = nullptr);
    void sync(int selected);
    int selected() const { return _selected; }
    QAbstractButton* circle(int index) const;

Q_SIGNALS:
    void changed(int index);

private:
    int _selected;
    QList<QAbstractButton*> _circles;
};

// "posted by hand", "not connected", "connected · on schedule" or "connected · by button
// only", in the interface language.
QString publishStateOf(const models::Channel& channel, publish::PublishQueue& queue);
QString publishStateOf(const models::Channel& channel);

} // namespace ui
