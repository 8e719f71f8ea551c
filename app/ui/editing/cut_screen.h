#pragma once
// The cut screen: the full-window editor of one video's edit recipe (recipe.json).
//
// Open it with CutScreen::open(context, projectPath, video): it pushes the page on the
// page stack of `context` (a window of its own when there is none) and completes when the
// page has closed. The caller needs nothing else: the screen reads the set and the video
// again from the project store, shows an error page when the recipe cannot be read, asks
// before leaving with unsaved changes, and a render started here goes on in the render
// queue after the page closed (its follow-up still updates the record and manifest).
//
// Layout: the page bar (title, Undo, Redo, Versions, Save, Render) with the render
// progress strip; the preview pane and the inspector side by side; the timeline below.
// One state, one sync(): every edit, undo, seek, selection, preview or queue change
// updates every part in place from the history's current recipe.
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/services/promo/recipe/recipe_history.h"
#include "app/services/promo/render/render_job.h"
#include "app/services/promo/render/video_edit.h"
#include "app/ui/editing/cut_inspector.h"
#include "support/file_stamp.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
namespace promo {
class RecipePreview;
} // namespace promo

namespace ui {

class EmptyState;
class FileWatch;
class PageBar;
class ProjectLostNotice;
struct EditedFile;

} // namespace ui

namespace editing_detail {
class CutPreview;
class Timeline;
} // namespace editing_detail

namespace ui {

class CutScreen : public QWidget, private editing_detail::CutInspectorHost {
    Q_OBJECT
public:
    static constexpr int previewDelayMs = 220;
    // The timeline's box takes at most this share of the screen's height (its lanes scroll
    // inside it), so the preview keeps its room.
    static constexpr double timelineShare = 0.4;
    // A recipe is a small JSON file; a bigger one is not read into the editor.
    static constexpr qint64 recipeCap = 64 << 20;

    // Pushes the screen for `video` and completes when its page is closed.
    static QCoro::Task<void> open(QWidget* context, QString projectPath, models::SetVideo video);

    CutScreen(QString projectPath, models::SetVideo video, QWidget* parent = nullptr);
    ~CutScreen() override;

    // "DD.MM.YYYY HH:MM" of a version's time in the local time zone.
    static QString versionStamp(const QDateTime& at);
    // The last 14 lines of a job's output that are not blank.
    static QStringList failureLines(const QStringList& output);

    // The operations of the screen (the buttons, keys, timeline and inspector call them).
    void seek(double t) override;
    void edit(const std::optional<QString>& key, const std::function<void(promo::Recipe&)>& change) override;
    void select(const std::optional<CutSelection>& selection) override;
    void selectInPlace(const CutSelection& selection) override;
    void addCut() override;
    void undo();
    void redo();
    // Writes the recipe; false (with a snack bar) when the file could not be written, and
    // false when someone else changed it since this screen read or wrote it: it is not
    // written then, and the screen asks what to do (a clean screen loads the new one).
    bool save();
    // Saves as save() does, an outside change settled first: true once the recipe on disk
    // is the one the screen shows (written, or the new one loaded), so that the action
    // that asked (Render, leaving with Save) carries on.
    QCoro::Task<bool> saveSettled();
    void togglePlay();
    void stop();
    void zoomIn();
    void zoomOut();
    QCoro::Task<void> render();
    QCoro::Task<void> restore(promo::RecipeVersion version);
    // The back action: asks about unsaved changes, then closes the page.
    QCoro::Task<void> leave();
    // Asks about unsaved changes (Cancel, Don't save, Save) and gives whether the screen may
    // go: the recipe is clean, was saved, or is to be dropped. The quit sequence asks it too.
    QCoro::Task<bool> askToLeave();
    // The cut screens open in any window.
    static QList<CutScreen*> openScreens();

    // State, for the pane and for tests.
    bool readable() const { return bool(_history); }
    promo::RecipeHistory* history() const { return _history.get(); }
    promo::RecipePreview* preview() const { return _preview.get(); }
    double playhead() const { return _playhead; }
    std::optional<CutSelection> selection() const { return _selection; }
    double zoom() const { return _zoom; }
    bool playing() const { return _playing; }
    promo::RenderJobPtr activeJob() const { return _activeJob; }
    QList<promo::RecipeVersion> versions() const { return _versions; }
    models::SetVideo video() const { return _video; }
    QString stripText() const;
    // The editor of the text item with `id` (the first with it), or of `item`.
    QPlainTextEdit* textEditor(const QString& id);
    QPlainTextEdit* textEditor(const CutSelection& item) override;

    ui::PageBar* bar() const { return _bar; }
    QToolButton* undoButton() const { return _undo; }
    QToolButton* redoButton() const { return _redo; }
    QToolButton* versionsButton() const { return _versionsButton; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* renderButton() const { return _render; }
    editing_detail::CutPreview* previewPane() const { return _pane; }
    editing_detail::CutInspector* inspector() const { return _inspector; }
    editing_detail::Timeline* timeline() const { return _timeline; }
    ui::EmptyState* errorPage() const { return _errorPage; }
    // Shown in place of the editor once the project folder is lost; the edits stay.
    ui::ProjectLostNotice* lostNotice() const { return _lostNotice; }
    bool showsLost() const;
    // The notice shown in place of the editor once the set or the video was deleted (by
    // another copy of the program, say); null before.
    ui::EmptyState* goneNotice() const { return _goneNotice; }
    bool showsGone() const;

    void sync();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void openRecipe();
    // The preview for the recipe's file, its process not started yet.
    void makePreview();
    void startPreview();
    void startAfterFrame();
    // Whether the project folder and the set are still there, as the store says: a write
    // asks first. When not, the lost notice shows (or a notice says the set was deleted).
    bool inPlace();
    void watchStore();
    void showLost();
    // The project was found at `newPath`: the screen works there, its edits kept.
    void onFound(const QString& oldPath, const QString& newPath);
    // A change of the store, here or by another program: the title, or the gone notice.
    void onStoreChanged();
    enum class Gone { set, video };
    void showGone(Gone what);
    void syncGone(); // its texts, in the interface language
    QString lostLeaveText() const;
    // The recipe file as it is now, with what stands there; none when it cannot be read.
    std::optional<promo::Recipe> readRecipe(support::FileStamp* stamp) const;
    void watchRecipe();
    bool changedOutside() const;
    void onRecipeTouched();
    // Asks about an outside change; true when settled (mine written, or theirs loaded).
    QCoro::Task<bool> settleOutside();
    // Replaces the edited recipe (undo and redo emptied) with one read from the file.
    void takeRecipe(promo::Recipe recipe, const support::FileStamp& stamp);
    ui::EditedFile recipeFile() const;
    void buildEditor();
    void syncTexts();
    void changed();
    void markStep() override;
    void onPreview();
    void onQueue();
    QCoro::Task<void> finishRender(promo::RenderJobPtr job);
    QCoro::Task<void> loadVersions();
    void syncVersionsMenu();
    void closePage();
    int fps() const;

    QString _projectPath;
    models::SetVideo _video;
    std::optional<models::VideoSet> _set;
    std::unique_ptr<promo::RecipeHistory> _history;
    std::optional<quint64> _problemsRevision; // the revision _hasProblems was read at
    bool _hasProblems = false;
    support::FileStamp _onDisk; // what the recipe file held when this screen last read or wrote it
    ui::FileWatch* _watch = nullptr;
    bool _askingOutside = false;
    std::unique_ptr<promo::RecipePreview> _preview;
    promo::RenderJobPtr _activeJob;
    QList<promo::RecipeVersion> _versions;
    double _playhead = 0;
    std::optional<CutSelection> _selection;
    double _zoom = 1;
    bool _playing = false;
    QElapsedTimer _stopwatch;
    double _playStart = 0;
    QTimer _debounce;
    // The text editors by card key; each belongs to its card and goes with it.
    struct TextSlot {
        CutSelection item;
        QPointer<QPlainTextEdit> editor;
    };
    std::map<QString, TextSlot> _texts;
    bool _syncingTexts = false;
    std::optional<CutSelection> _typing; // the text item whose words the edit in progress changes
    bool _closed = false;
    bool _startAfterFrame = false; // the preview and the versions wait for the first frame
    bool _previewWaits = false;    // the preview's process is not started yet
    bool _dropped = false; // the unsaved changes were given up on leaving

    ui::PageBar* _bar;
    QToolButton* _undo = nullptr;
    QToolButton* _redo = nullptr;
    QToolButton* _versionsButton = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _render = nullptr;
    QWidget* _strip = nullptr;
    QLabel* _stripLabel = nullptr;
    QProgressBar* _stripBar = nullptr;
    editing_detail::CutPreview* _pane = nullptr;
    editing_detail::CutInspector* _inspector = nullptr;
    editing_detail::Timeline* _timeline = nullptr;
    ui::EmptyState* _errorPage = nullptr;
    QWidget* _editorBox = nullptr;
    ui::ProjectLostNotice* _lostNotice = nullptr;
    ui::EmptyState* _goneNotice = nullptr;
    Gone _gone = Gone::set;
};

} // namespace ui
