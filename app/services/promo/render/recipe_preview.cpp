/*
 * Keeps a child process that draws frames of a recipe and talks to it in lines of JSON. start()
 * launches it and run() reads it to its end; seek() and update() note what is wanted, and
 * sendNext() asks for it once the process is ready and has answered the previous request.
 * Coroutines can outlive the object, so after a wait they look at _alive before touching members;
 * _disposed and _process tell them whether the process still counts.
 */
#include "app/services/promo/render/recipe_preview.h"

#include "app/core/child_process.h"
#include "app/core/detached.h"
#include "app/core/platform/process_tree.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/tool_words.h"
#include "app/services/promo/render/video_edit.h"
#include "support/json.h"
#include "support/utf8_text.h"
#include "support/link_guard.h"

#include <QFileInfo>
#include <QTimer>

using namespace core;

namespace promo {

using support::Json;

namespace {

QString previewFailed()
{
    return l10n::tr(QStringLiteral("Предпросмотр не удался"), QStringLiteral("The preview failed"));
}

} // namespace

RecipePreview::RecipePreview(QString projectPath, QString recipePath, QString setDir, QObject* parent)
    : QObject(parent),
      _projectPath(std::move(projectPath)),
      _recipePath(std::move(recipePath)),
      _setDir(std::move(setDir))
{
}

// The flag is shared with the coroutines, whose frames keep it after the members are gone.
RecipePreview::~RecipePreview()
{
    dispose();
    *_alive = false;
}

QCoro::Task<void> RecipePreview::start()
{
    const std::shared_ptr<bool> alive = _alive;
    const QStringList args{QStringLiteral("__preview"), realPath(_recipePath), QStringLiteral("--width"),
                           QString::number(frameWidth)};
    std::optional<ChildSpec> spec = co_await VideoEdit::framegrabSpec(_projectPath, _setDir, args);
    // Either may have happened during the wait. The order matters: _disposed can be read only
    // while the object lives.
    if (!*alive || _disposed)
        co_return;
    if (!spec) {
        fail(l10n::tr(QStringLiteral("не найден Node.js"), QStringLiteral("Node.js is not found")));
        co_return;
    }
    // No link, pipe or file outside the set is handed to the preview's process as the recipe.
    const bool present = QFileInfo::exists(_recipePath) || support::isLink(_recipePath);
    // A recipe that does not exist yet passes; one that does has to be accepted by setFileOf().
    if (QString refused; present && setFileOf(_setDir, _recipePath, SetFileKind::any, &refused).isEmpty()) {
        fail(refused);
        co_return;
    }
    // Coroutines resumed by the process hold it; it is deleted from the event loop, never
    // from inside one of its own callbacks.
    const std::shared_ptr<ChildProcess> process(new ChildProcess(std::move(*spec)),
                                                [](ChildProcess* p) { p->deleteLater(); });
    const bool started = co_await process->start();
    if (!*alive || _disposed) {
        // dispose() saw no _process yet, so the process has to be ended here.
        if (started)
            co_await process->kill();
        co_return;
    }
    if (!started) {
        fail(toolWords(process->errorString(), {}));
        co_return;
    }
    _process = process;
    startDetached(run(process), QStringLiteral("preview process"));
}

QCoro::Task<void> RecipePreview::readErrors(std::shared_ptr<ChildProcess> process)
{
    const std::shared_ptr<bool> alive = _alive;
    for (;;) {
        const std::optional<QString> line = co_await process->readLine(ChildProcess::Stream::err);
        if (!line || !*alive)
            co_return;
        _errorTail << support::cutToUtf8Bytes(*line, errorLineBytes);
        // Only the last lines are kept, for ended() to pick the message from.
        if (_errorTail.size() > errorTailLines)
            _errorTail.removeFirst();
    }
}

QCoro::Task<void> RecipePreview::readOutput(std::shared_ptr<ChildProcess> process)
{
    const std::shared_ptr<bool> alive = _alive;
    for (;;) {
        const std::optional<QString> line = co_await process->readLine(ChildProcess::Stream::out);
        if (!line || !*alive)
            co_return;
        if (process == _process)
            handleLine(*line);
    }
}

QCoro::Task<void> RecipePreview::run(std::shared_ptr<ChildProcess> process)
{
    const std::shared_ptr<bool> alive = _alive;
    // Both readers run from here on, side by side; were one pipe left unread, the process could
    // block writing to it. Both are awaited before ended(), so that _errorTail is complete.
    QCoro::Task<void> errors = readErrors(process);
    QCoro::Task<void> output = readOutput(process);
    co_await output;
    co_await errors;
    co_await process->waitFinished();
    if (*alive && !_disposed && process == _process)
        ended(process->crashed() ? -1 : process->exitCode());
}

void RecipePreview::ended(int exitCode)
{
    _ready = false;
    _busy = false;
    _process.reset();
    QString text;
    // The last line that is not blank: "Error: x" followed by "" gives "Error: x".
    for (auto it = _errorTail.crbegin(); it != _errorTail.crend() && text.isEmpty(); ++it)
        text = it->trimmed().isEmpty() ? QString() : *it;
    _error = text.isEmpty() ? l10n::tr(QStringLiteral("Предпросмотр остановился (код %1)"),
                                       QStringLiteral("The preview stopped (code %1)")).arg(exitCode)
                            : toolWords(text, {});
    notify();
}

void RecipePreview::handleLine(const QString& line)
{
    // Other output, such as plain log text, is skipped without freeing the pending request.
    const std::optional<Json> value = support::parseJson(line);
    if (!value || !value->is_object())
        return;
    const auto ready = value->find("ready");
    if (ready != value->end() && ready->is_boolean() && ready->get<bool>()) {
        _ready = true;
    } else {
        // Any object but the ready message counts as the answer to the request in flight.
        _busy = false;
        const auto jpeg = value->find("jpeg");
        const auto error = value->find("error");
        if (jpeg != value->end() && jpeg->is_string()) {
            _frame = QByteArray::fromBase64(QByteArray::fromStdString(jpeg->get<std::string>()));
            const auto t = value->find("t");
            if (t != value->end() && t->is_number())
                _frameTime = t->get<double>();
            const auto errors = value->find("errors");
            // A frame clears the old error; it can still bring faults of its own, of which the
            // first is shown.
            _error.clear();
            if (errors != value->end() && errors->is_array() && !errors->empty()) {
                _error = toolWords(support::jsonValueText(errors->front(), recipeText),
                                   l10n::tr(QStringLiteral("В рецепте ошибка"), QStringLiteral("The recipe has a fault")));
            }
        } else if (error != value->end() && error->is_string()) {
            // Shown alone beside a frame, after "The preview did not start" without one.
            _error = toolWords(support::fromStd(error->get<std::string>()), _frame ? previewFailed() : QString());
        }
    }
    notify();
    // Sends what seek() or update() noted while the process was busy.
    sendNext();
}

void RecipePreview::seek(double t)
{
    // Overwrites an unsent time: after 1.0 is sent, 1.2 and 1.4 arriving meanwhile leave only 1.4
    // to ask for.
    _pendingTime = t;
    _lastTime = t;
    sendNext();
}

void RecipePreview::update(const Recipe& recipe)
{
    update(recipe.encode());
}

void RecipePreview::update(QByteArray encoded)
{
    _pendingRecipe = std::move(encoded);
    // A new recipe shows only through a new frame, so the last time is asked for again.
    if (!_pendingTime)
        _pendingTime = _lastTime;
    sendNext();
}

void RecipePreview::sendNext()
{
    if (!_ready || _busy || !_process || !_pendingTime)
        return;
    const double t = *std::exchange(_pendingTime, std::nullopt);
    const std::optional<QByteArray> recipe = std::exchange(_pendingRecipe, std::nullopt);
    _busy = true;
    if (!_process->isRunning())
        return;
    // Goes ahead of the time request, so that the process has the new recipe when it is asked for
    // the frame. The bytes are put in as they are and must be valid JSON.
    if (recipe)
        _process->write("{\"recipe\":" + *recipe + "}\n");
    Json request = Json::object();
    request["t"] = t;
    request["id"] = ++_requests;
    _process->write(support::dumpJson(request) + '\n');
}

void RecipePreview::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Clearing _process first makes run() and readOutput() ignore whatever the process still does.
    const std::shared_ptr<ChildProcess> process = std::exchange(_process, nullptr);
    if (!process)
        return;
    if (process->isRunning()) {
        process->write("{\"quit\":true}\n");
        process->closeWriteChannel();
    }
    const qint64 pid = process->pid();
    // The timer keeps the process object alive until the tree is gone.
    QTimer::singleShot(killDelayMs, [process, pid] {
        // The coroutine takes its values as parameters, which its frame keeps; captures would die
        // with the lambda while it is still waiting.
        startDetached([](std::shared_ptr<ChildProcess> p, qint64 id) -> QCoro::Task<void> {
            co_await platform::killProcessTree(id);
            co_await p->waitFinished(5000);
        }(process, pid), QStringLiteral("preview kill"));
    });
}

void RecipePreview::notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

void RecipePreview::fail(const QString& text)
{
    _error = text;
    notify();
}

} // namespace promo
