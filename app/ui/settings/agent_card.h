#pragma once
// The settings of one agent kind: its model, for a command-line agent its launch
// command and a sign-in button, for LM Studio the server address with a check that lists
// the loaded models. Every edit is stored trimmed at once; a field keeps what was typed
// and is never reset while it has the focus.
#include "app/models/agent_kind.h"

#include <QFrame>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {

struct AgentCardState {
    QString model;
    QString cmd;
    QString url;
    QStringList models; // what LM Studio reported last
    QString message;    // the result line of the last "Check"
};

class AgentCard : public QFrame {
    Q_OBJECT
public:
    explicit AgentCard(models::AgentKind kind, QWidget* parent = nullptr);

    models::AgentKind kind() const { return _kind; }
    const AgentCardState& state() const { return _state; }
    // "Check": asks the server of the address field for its models.
    void checkServer();
    void sync();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool lm() const { return _kind == models::AgentKind::lmstudio; }
    QCoro::Task<void> check();
    QCoro::Task<void> loadModels();
    void takeModels(const QStringList& models);
    void onSettings();
    void pickModel(const QString& model);

    models::AgentKind _kind;
    AgentCardState _state;
    bool _shownOnce = false;
    QLabel* _title;
    QPushButton* _signIn;
    QLabel* _urlLabel = nullptr;
    QLineEdit* _url = nullptr;
    QLabel* _modelLabel;
    QLineEdit* _model;
    QToolButton* _pick = nullptr;
    QPushButton* _check = nullptr;
    QLabel* _message;
    QLabel* _cmdLabel = nullptr;
    QLineEdit* _cmd = nullptr;
};

} // namespace ui
