#pragma once
// The dialog of one placement, opened by the publishing calendar and the posting queue view
// through showPlacementDialog with a CalendarEntry: it edits the placement's day, time,
// channel, status, link and note (nothing is written before Save), publishes it at once or
// retries it, opens its channel's connection, copies the video's texts for the channel's
// platform, opens the video or its project, and deletes the placement. Its result is true
// after a save or a delete, so that the opener reloads.
//
// While it is open it follows the posting queue and the store (another window): what they
// write to the placement (error, attempts, remote id, upload state, and any field the user
// has not changed) comes in through mergePlacementEdits, the user's own edits stay. Save
// writes the user's edits over the stored row; when another window changed an edited field
// too it asks first (keep mine / load the new one). A placement deleted meanwhile is
// written again. A placement moved to another
// channel keeps its platform's post, so the channel is fixed once the placement has a
// remote id or is scheduled or published. Save and Delete go through the placement
// service (publish/placements.h): both are refused while the queue posts the placement.
#include "app/services/calendar_data.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace publish {
class PublishQueue;
}
namespace ui {

class CopyBlock;
class PosterBox;
class SectionTitle;
class SegmentedButton;

using ShowProject = std::function<void(const QString& folder)>;

// A copy of `fresh` taking `at`, `channelId`, `status`, `url` and `note` from `edited`
// where `edited` differs from `base`; every other field is `fresh`'s.
models::Placement mergePlacementEdits(const models::Placement& base, const models::Placement& edited, const models::Placement& fresh);

struct PlacementDialogOptions {
    publish::PublishQueue* queue = nullptr; // the program's queue (and its index pusher) when null
    std::function<QDateTime()> now;         // the wall clock when not given
};

class PlacementDialog : public QDialog {
    Q_OBJECT
public:
    PlacementDialog(services::CalendarEntry entry, ShowProject onOpenProject, PlacementDialogOptions options,
                    QWidget* parent = nullptr);

    // Edits of the placement shown (nothing is written).
    void moveHours(int hours);
    void moveDay();
    QCoro::Task<void> pickDate();
    QCoro::Task<void> pickTime();
    void chooseChannel(const QString& channelId);
    void chooseStatus(models::PlacementStatus status);

    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    // "Publish now" or "Retry"; nothing when the queue has no such job.
    void publishNow();
    // Takes what the queue wrote to the placement, keeping the user's edits.
    void takeQueueChanges();

    // The placement as shown, the link and note fields' trimmed texts in it.
    models::Placement edited() const;
    const models::Placement& base() const { return _base; }

    QComboBox* channelChoice() const { return _channel; }
    ui::SegmentedButton* statusChoice() const { return _status; }
    QLineEdit* linkField() const { return _link; }
    QLineEdit* noteField() const { return _note; }
    QToolButton* openLinkButton() const { return _openLink; }
    QLabel* publishText() const { return _publishText; }
    QLabel* errorText() const { return _error; }
    QPushButton* publishButton() const { return _publish; }
    QPushButton* connectionButton() const { return _connection; }
    QWidget* publishSection() const { return _publishBox; }
    QPushButton* dateButton() const { return _date; }
    QPushButton* timeButton() const { return _time; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Save and Delete stay off while a write of the dialog is under way (it may wait for a
    // database another program holds).
    class Writing {
    public:
        explicit Writing(PlacementDialog* dialog);
        ~Writing();

    private:
        QPointer<PlacementDialog> _dialog;
    };

    static QCoro::Task<void> publishAndSync(QPointer<PlacementDialog> self, bool retry);
    void build();
    // The parts of build(), top to bottom; each adds its widgets to `column` of `body`.
    QHBoxLayout* buildHeader();
    void buildWhenAndWhere(QWidget* body, QVBoxLayout* column);
    void buildStatus(QWidget* body, QVBoxLayout* column);
    void buildPublishing(QWidget* body, QVBoxLayout* column);
    void buildLinkAndNote(QWidget* body, QVBoxLayout* column);
    void buildTexts(QWidget* body, QVBoxLayout* column);
    QWidget* buildFooter();
    void retranslate();
    void sync();
    void syncPublishing();
    void syncTexts();
    void setAt(const QDateTime& at);
    // Shows `fresh` in the fields the user has not changed (in every field with
    // `overEdits`), an edited field keeping what it was read as.
    void showFresh(const models::Placement& fresh, bool overEdits);
    // The stored placement, or the outcome the queue holds for it until the store takes it.
    std::optional<models::Placement> fromDb() const;
    const models::Channel* selectedChannel() const;
    bool channelFixed() const;
    QDateTime now() const;

    services::CalendarEntry _entry;
    ShowProject _onOpenProject;
    PlacementDialogOptions _options;
    publish::PublishQueue& _queue;
    QList<models::Channel> _channels;
    models::Placement _base;
    models::Placement _edited;
    bool _openedScheduled;

    QLabel* _header = nullptr;
    QPushButton* _openProject = nullptr;
    QToolButton* _close = nullptr;
    ui::PosterBox* _poster = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _date = nullptr;
    QPushButton* _time = nullptr;
    QPushButton* _minusHour = nullptr;
    QPushButton* _plusHour = nullptr;
    QPushButton* _plusDay = nullptr;
    QLabel* _channelCaption = nullptr;
    QComboBox* _channel = nullptr;
    ui::SegmentedButton* _status = nullptr;
    QWidget* _publishBox = nullptr;
    ui::SectionTitle* _publishTitle = nullptr;
    QLabel* _publishText = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _publish = nullptr;
    QPushButton* _connection = nullptr;
    QLabel* _linkCaption = nullptr;
    QLineEdit* _link = nullptr;
    QToolButton* _openLink = nullptr;
    QLabel* _noteCaption = nullptr;
    QLineEdit* _note = nullptr;
    QWidget* _textsBox = nullptr;
    ui::SectionTitle* _textsTitle = nullptr;
    ui::CopyBlock* _blocks[4] = {};
    QPushButton* _openPlayer = nullptr;
    QPushButton* _showFolder = nullptr;
    QPushButton* _studio = nullptr;
    QWidget* _footer = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
};

QCoro::Task<bool> showPlacementDialog(QWidget* context, services::CalendarEntry entry, ShowProject onOpenProject);
QCoro::Task<bool> showPlacementDialog(QWidget* context, services::CalendarEntry entry, ShowProject onOpenProject,
                                      PlacementDialogOptions options);

} // namespace ui
