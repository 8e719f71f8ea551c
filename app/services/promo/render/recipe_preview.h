#pragma once
// Frames of a recipe while it is edited: one long-running `framegrab __preview` process
// spoken to in JSON lines. At most one frame request is outstanding; newer times replace
// the pending one and a changed recipe travels with the next request.
#include "app/services/promo/recipe/recipe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace core {
class ChildProcess;
} // namespace core

namespace promo {

class RecipePreview : public QObject {
    Q_OBJECT
public:
    static constexpr int frameWidth = 960;
    // The error output kept for a failure's message: the last 20 lines, each cut at 16 KiB.
    static constexpr int errorTailLines = 20;
    static constexpr qsizetype errorLineBytes = 16 * 1024;
    static constexpr int killDelayMs = 3000;

    RecipePreview(QString projectPath, QString recipePath, QString setDir, QObject* parent = nullptr);
    ~RecipePreview() override;

    QCoro::Task<void> start();
    void seek(double t);
    void update(const Recipe& recipe);
    // The same with the recipe's compact encoding (Recipe::encode) made by the caller.
    void update(QByteArray encoded);
    // Ends the process ({"quit": true}, input closed, tree killed 3 s later) and stops notifying.
    void dispose();

    QString error() const { return _error; }
    std::optional<QByteArray> frame() const { return _frame; }
    double frameTime() const { return _frameTime; }
    bool ready() const { return _ready; }
    bool busy() const { return _busy; }
    bool hasPending() const { return _pendingTime.has_value(); }
    // The time last sought: of the frame waiting to be asked for, being made, or shown.
    double lastSought() const { return _lastTime; }
    bool disposed() const { return _disposed; }
    QStringList errorTail() const { return _errorTail; }

    // One line of the process's standard output.
    void handleLine(const QString& line);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run(std::shared_ptr<core::ChildProcess> process);
    QCoro::Task<void> readOutput(std::shared_ptr<core::ChildProcess> process);
    QCoro::Task<void> readErrors(std::shared_ptr<core::ChildProcess> process);
    void ended(int exitCode);
    void sendNext();
    void notify();
    void fail(const QString& text);

    QString _projectPath;
    QString _recipePath;
    QString _setDir;
    std::shared_ptr<core::ChildProcess> _process;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _ready = false;
    bool _disposed = false;
    QString _error;
    std::optional<QByteArray> _frame;
    double _frameTime = -1;
    bool _busy = false;
    std::optional<double> _pendingTime;
    std::optional<QByteArray> _pendingRecipe;
    double _lastTime = 0;
    int _requests = 0;
    QStringList _errorTail;
};

} // namespace promo
