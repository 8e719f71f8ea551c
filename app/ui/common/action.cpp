/*
 * Runs a screen's work and turns what it throws into a log warning and a notice on the screen. A
 * coroutine goes through guarded and a plain function through a try block of its own; both pass a
 * standard exception through messageOf to report. writeToStore catches nothing, so a failed write
 * travels up to whatever awaits it.
 */
#include "app/ui/common/action.h"

#include "app/data/busy_retry.h"
#include "app/data/failure_reason.h"
#include "app/l10n/tr.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"

#include <QPointer>
#include <QWidget>
#include <exception>

namespace ui {

Q_LOGGING_CATEGORY(lcUi, "clipforge.ui")

namespace {

void report(const QPointer<QWidget>& context, const QString& what, const QString& error)
{
    qCWarning(lcUi).noquote() << what << "failed:" << error;
    // The warning is logged either way; the notice needs the widget, which may be gone by the time
    // a coroutine fails.
    if (context)
        snack(context, error);
}

// A store that was full or held says so in the user's words; any other failure as it came.
QString messageOf(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    if (const QString reason = data::failureReason(e); reason != text)
        return l10n::tr(QStringLiteral("Не удалось сохранить изменения: "), QStringLiteral("Could not save the changes: "))
               + reason;
    return text.isEmpty() ? QStringLiteral("error") : text;
}

// The parameters are taken by value so that they live in the coroutine's frame; references to the
// caller's variables could dangle after the first suspension.
QCoro::Task<void> guarded(QPointer<QWidget> context, QCoro::Task<void> action, QString what)
{
    try {
        co_await std::move(action);
    } catch (const std::exception& e) {
        report(context, what, messageOf(e));
    } catch (...) {
        report(context, what, QStringLiteral("error"));
    }
}

} // namespace

void runAction(QWidget* context, QCoro::Task<void>&& action, const QString& what)
{
    guarded(QPointer<QWidget>(context), std::move(action), what);
}

bool runAction(QWidget* context, const std::function<void()>& action, const QString& what)
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        report(context, what, messageOf(e));
    } catch (...) {
        report(context, what, QStringLiteral("error"));
    }
    return false;
}

std::function<void()> noticeStoreWait(QWidget* context)
{
    // The wait can outlast the screen, so the callback holds a QPointer and does nothing once the
    // widget is destroyed.
    return [guard = QPointer<QWidget>(context)] {
        if (guard)
            snack(guard, l10n::tr(QStringLiteral("Базу проекта держит другая программа — изменение запишется, как "
                                                 "только она освободится."),
                                  QStringLiteral("Another program holds the project's database — the change is written "
                                                 "as soon as it is free.")));
    };
}

QCoro::Task<void> writeToStore(QWidget* context, std::function<void()> write)
{
    const std::function<void()> waiting = noticeStoreWait(context);
    co_await data::whileBusy(std::move(write), waiting);
}

} // namespace ui
