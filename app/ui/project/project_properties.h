#pragma once
// The dialog behind showProjectSettings. It shows the project's metadata and channels as
// the store holds them and follows the store while open: a field the user has not changed
// takes the stored value, one the user changed keeps the user's text. Channel changes (add,
// edit, take over, delete) are stored at once and the list is read again; "Save" writes
// only the project's fields the user changed, over the stored ones, and accepts; when
// another window changed one of those fields too it asks first (keep mine / load the new
// one). Store errors are shown as notices on the dialog, which stays open with what was
// typed.
#include "app/models/channel.h"
#include "app/models/project_meta.h"
#include "app/ui/project/project_settings.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace data {
class ProjectStore;
} // namespace data
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace ui {

class FilterChip;
class Pager;
class SectionTitle;

// What the dialog edits; the texts live in its editors.
struct ProjectPropertiesState {
    models::ProjectMeta meta;       // as read: each field as the store held it when shown
    int color = 0;
    QStringList langs;      // never empty while the dialog is open
    QList<models::Channel> channels; // the store's order
};

// The channels show as cards, `channelsPerPage` at a time with a pager when there are more.
class ProjectPropertiesDialog : public QDialog {
public:
    static constexpr int channelsPerPage = 25;

    // Throws what reading the store throws (DbError).
    ProjectPropertiesDialog(const QString& projectDir, ProjectDialogServices services, QWidget* parent = nullptr);

    const ProjectPropertiesState& state() const { return _state; }

    // Adds the language at the end, or removes it unless it is the last one.
    void toggleLang(const QString& code, bool on);
    // The project's fields as the dialog shows them; a blank name is the one read.
    models::ProjectMeta mine() const;
    // Writes the fields the user changed over the stored ones in one transaction and
    // accepts; asks first when another window changed one of them. False (the error shown)
    // when the store failed, or the question was cancelled or answered "load the new one"
    // (the dialog stays, showing the stored fields).
    QCoro::Task<bool> save();
    // Shows what the store holds now in the fields the user has not changed, and the
    // channels.
    void follow();

    // The channel actions; each stores at once and reads the list again.
    QCoro::Task<void> editChannel(std::optional<models::Channel> channel);
    QCoro::Task<void> importChannel();
    QCoro::Task<void> deleteChannel(models::Channel channel);
    QCoro::Task<void> openPublishing(models::Channel channel);

    // The channels of other projects that this one has neither by id nor by channel key.
    static QList<models::Channel> importable(const QList<models::Channel>& known, const QList<models::Channel>& here);

protected:
    void changeEvent(QEvent* event) override;

private:
    // A folder's caption, its path field and its "Show in folder".
    struct FolderRow {
        QLabel* caption;
        QLineEdit* field;
        QPushButton* show;
    };

    // Sets the fixed texts in the interface language, then syncs.
    void retranslate();
    void readChannels();
    // Shows `stored` in each field whose shown value is the one read, and takes it as read.
    void showStored(const models::ProjectMeta& stored);
    // Shows `stored` in each field it changed since it was read, edited or not.
    void takeStored(const models::ProjectMeta& stored);
    void sync();
    void syncChannels();
    QWidget* channelCard(const models::Channel& channel);
    QWidget* folderRow(const QString& path, const QString& name, FolderRow& parts);

    QString _projectDir;
    data::ProjectStore& _store;
    publish::PublishConnections& _connections;
    publish::PublishQueue& _queue;
    ProjectPropertiesState _state;

    QWidget* _body;
    QLineEdit* _name;
    QLineEdit* _nameEn;
    QPlainTextEdit* _summary;
    QPlainTextEdit* _links;
    ColorPickerRow* _colors;
    QList<ui::FilterChip*> _langChips;
    QLabel* _noChannels;
    QVBoxLayout* _cards;
    ui::Pager* _channelPages;
    QLabel* _nameCaption;
    QLabel* _nameEnCaption;
    QLabel* _summaryCaption;
    QLabel* _linksCaption;
    ui::SectionTitle* _langsTitle;
    ui::SectionTitle* _channelsTitle;
    ui::SectionTitle* _foldersTitle;
    QPushButton* _import;
    QPushButton* _add;
    FolderRow _projectFolder;
    FolderRow _videosFolder;
    QLabel* _dataNote;
    QPushButton* _save;
};

} // namespace ui
