#pragma once
// The Files tab of a set view: the brief, the publishing plan (shown, or edited as plain
// text and saved to the set's texts folder), the icon and screenshots the agent made and
// the set's two folders. The folders are listed again at every sync; the plan is read
// when the tab is made and when it changes outside (loadPlan), and a new text goes to the
// view shown (only what changed is built again; the place, selection and focus stay). A
// plan file over the cap is not read: the tab says so and keeps what it showed. The plan
// view scrolls itself (a plan of any height), no taller than the tab's scroll area shows,
// which scrolls the rest of the tab; the wheel at the plan's ends scrolls the tab. Home and
// End go to the plan's ends, the plan's view brought whole into the tab's. The screenshots are a list view in the tab's column
// (screenshot_list.h) that paints only those on screen.
#include <qcoro/qcorotask.h>
#include "support/file_stamp.h"
#include "app/models/video_set.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace data {
class ProjectStore;
} // namespace data
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace rill {
class RillMarkdown;
struct PreparedMarkdown;
}

namespace ui {

class CopyBlock;
class ScreenshotList;
class SectionTitle;

} // namespace ui

namespace project_detail {

class FilesTab : public QWidget {
    Q_OBJECT
public:
    FilesTab(data::ProjectStore& store, models::VideoSet set, QWidget* parent = nullptr);
    ~FilesTab() override;

    // The set record as the set view read it now; lists the folders again.
    void sync(const models::VideoSet& set);
    // The plan button: writes the edit and closes the editor, or opens it. A failed write
    // is told in the notice bar and keeps the editor open with its text.
    void togglePlan();

    QString textsDir() const;
    QString planPath() const;
    // The plan file's text; empty when it does not exist.
    QString readPlan() const;
    // Image files directly in the set folder named "icon.*" in any letter case, by path.
    QStringList iconCandidates() const;
    // Image files directly in the set folder's screenshots folder, by path.
    QStringList screenshots() const;

    bool editing() const { return _editing; }
    QPlainTextEdit* editor() const { return _editor; }
    // The plan as rendered markdown inside its selection area (none while editing or before a
    // plan was shown; hidden while the plan is blank).
    QWidget* planView() const { return _planView; }
    rill::RillMarkdown* planMarkdown() const { return _planMarkdown; }
    QLabel* noPlan() const { return _noPlan; }
    // Says the plan file is over the cap (what was shown before stays).
    QLabel* overCap() const { return _overCap; }
    QPushButton* planButton() const { return _planButton; }
    ui::ScreenshotList* screenshotList() const { return _shots; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Home and End, alone or with Ctrl, scroll to the plan's top and end.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncPlan();
    bool shownPlan() const;
    void scrollToPlanTop();
    // The plan view no taller than the scroll area's viewport.
    void boundPlanHeight();
    // Scrolls the plan's end to the bottom, again after each of `rounds` paints that moved it.
    void scrollToPlanEnd(int rounds);
    // Reads the plan file into _plan and notes what it held, then shows it: a small plan at
    // once, a large one from a worker, which also cuts it into the view's segments (the plan
    // button waits for it). The editor's text is
    // replaced while it holds no edit; an edit made meanwhile keeps the plan as it was read
    // before, and Save asks.
    QCoro::Task<void> loadPlan();
    // Follows a change of the plan file made outside: loaded while the editor is clean.
    void onPlanTouched();
    QCoro::Task<void> settlePlan();
    void writePlan();
    bool planInPlace(const QString& text);
    void holdPlan(const QString& text);
    // The program theme's colours and the selection colour for the markdown view.
    void syncPlanLook();
    void syncIcon(const QStringList& icons);
    void syncScreenshots(const QStringList& shots);
    // Hands the icon or a screenshot to the system when it is still an image of the set at
    // the time of the click (promo::setFileOf), not only when it was listed.
    void openSetImage(const QString& path);

    data::ProjectStore& _store;
    models::VideoSet _set;
    bool _editing = false;
    QString _plan; // the text last read or saved
    // A large plan as its worker prepared it for the view (cut into segments), until shown.
    std::shared_ptr<const rill::PreparedMarkdown> _preparedPlan;
    support::FileStamp _planSeen; // what the plan file held then
    bool _askingPlan = false;
    int _planReads = 0; // the last read started; a read another started after is dropped
    bool _readingPlan = false; // a large plan is read on a worker
    bool _planOverCap = false; // the last read found a file over the cap

    QScrollArea* _scroll;
    ui::SectionTitle* _briefTitle;
    ui::CopyBlock* _wishes;
    ui::SectionTitle* _planTitle;
    QPushButton* _planButton;
    QPlainTextEdit* _editor = nullptr;
    QVBoxLayout* _planHolder;
    QWidget* _planView = nullptr;
    rill::RillMarkdown* _planMarkdown = nullptr;
    QLabel* _noPlan;
    QLabel* _overCap;
    ui::SectionTitle* _iconTitle;
    QWidget* _iconBox; // the icon and the room below it
    QLabel* _icon;
    QString _iconPath;
    ui::SectionTitle* _shotsTitle;
    QWidget* _shotsArea; // the screenshots and the room below them
    ui::ScreenshotList* _shots;
    ui::SectionTitle* _foldersTitle;
    ui::CopyBlock* _setFolder;
    ui::CopyBlock* _textsFolder;
};

} // namespace project_detail
