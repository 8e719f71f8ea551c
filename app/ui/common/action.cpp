#include "app/ui/common/action.h"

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
    if (context)
        snack(context, error);
}

QString messageOf(const std::exception& e)
{
    if (data::isDiskFull(e))
        return l10n::tr(QStringLiteral("Не удалось сохранить изменения: "), QStringLiteral("Could not save the changes: "))
               + data::failureReason(e);
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("error") : text;
}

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

} // namespace ui
