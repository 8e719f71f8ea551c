#pragma once
// The "New video" card of a project screen: a brief, a template, the video languages,
// what to make and the agent; Create makes one queued set per language and puts each
// into the set queue.
#include "app/ui/common/look_stamp.h"
#include "app/models/agent_kind.h"
#include "app/models/video_set.h"

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ui {

class FilterChip;

} // namespace ui

namespace project_detail {

// The composer's choices; none is stored, a new composer starts from these values.
struct ComposerState {
    QString templateId = QStringLiteral("launch");
    QSet<QString> langs;
    bool video = true;
    int shorts = 5;
    bool screenshots = false;
    bool icon = false;
    bool plan = true;
    std::optional<models::AgentKind> agent; // taken from the `agent` setting at the first drawing
    bool more = false;

    static constexpr int maxShorts = 14;
    bool nothingToMake() const { return !video && shorts == 0 && !screenshots && !icon && !plan; }
};

} // namespace project_detail

namespace ui {

class Composer : public QFrame {
    Q_OBJECT
public:
    using CreatedCallback = std::function<void(const QList<models::VideoSet>&)>;

    Composer(QString projectDir, CreatedCallback onCreated, QWidget* parent = nullptr);

    // Makes the widgets show the state; reads the templates and the prompt library anew.
    void sync();
    // The Create button's action. Does nothing without a language or with nothing to make;
    // a failure shows as a notice and keeps the brief.
    void create();

    const project_detail::ComposerState& state() const { return _state; }
    QString brief() const;

protected:
    // A language change: sync() sets every text anew; the brief stays.
    void changeEvent(QEvent* event) override;
    // The card takes its column's width: the More button's text is cut to what is left.
    void resizeEvent(QResizeEvent* event) override;

private:
    QCheckBox* check(const QString& objectName, std::function<void(bool)> set);
    void syncTemplates();
    void syncMake();
    void syncActions();
    void fitMoreButton();
    QString shortsText() const;

    QString _projectDir;
    CreatedCallback _onCreated;
    ui::LookStamp _look;
    project_detail::ComposerState _state;
    QSet<QString> _readLangs; // the project's languages as last read

    QLabel* _title;
    QPlainTextEdit* _brief;
    QWidget* _templateRow;
    QLabel* _templateLabel;
    QComboBox* _template;
    QLabel* _langsLabel;
    QList<ui::FilterChip*> _langChips;
    QCheckBox* _video;
    QLabel* _shorts;
    QToolButton* _minus;
    QToolButton* _plus;
    QWidget* _moreBlock;
    QCheckBox* _screenshots;
    QCheckBox* _icon;
    QCheckBox* _plan;
    QLabel* _agentLabel;
    QComboBox* _agent;
    QPushButton* _moreButton;
    QString _moreText; // its whole text, cut by fitMoreButton
    QHBoxLayout* _actions;
    QPushButton* _create;
    QLabel* _note;
};

} // namespace ui
