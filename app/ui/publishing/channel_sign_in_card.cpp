/*
 * Builds the sign-in card once and afterwards only refills it. The constructor makes the widgets
 * without texts and leaves the card hidden; sync() then writes the texts on each call with a
 * pending sign-in, in the language of that moment. No copy of the pending sign-in is kept, so the
 * card shows what the last sync() was given. Accept, Enter and Cancel leave as signals without
 * arguments, and a receiver reads the pasted address through field().
 */
#include "app/ui/publishing/channel_sign_in_card.h"

#include "app/l10n/tr.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ChannelSignInCard::ChannelSignInCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("signInCard"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    _text = new ui::PlainLabel(this);
    _text->setObjectName(QStringLiteral("signInExplanation"));
    _text->setWordWrap(true);
    // Selectable so that the redirect address named in the text can be copied out of it.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _label = new ui::PlainLabel(this);
    _label->setProperty("role", "muted");
    ui::setTextSize(_label, 12);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("pastedAddress"));
    _hint = new ui::PlainLabel(this);
    _hint->setObjectName(QStringLiteral("pasteHint"));
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: %1;").arg(ui::red.name()));
    ui::setTextSize(_hint, 12);
    auto* buttons = new QHBoxLayout;
    _accept = new QPushButton(this);
    _accept->setObjectName(QStringLiteral("acceptPaste"));
    _accept->setProperty("role", "filled");
    _cancel = new QPushButton(this);
    _cancel->setObjectName(QStringLiteral("cancelSignIn"));
    buttons->addWidget(_accept);
    buttons->addWidget(_cancel);
    buttons->addStretch(1);
    layout->addWidget(_text);
    layout->addWidget(_label);
    layout->addWidget(_field);
    layout->addWidget(_hint);
    layout->addLayout(buttons);
    connect(_accept, &QPushButton::clicked, this, &ChannelSignInCard::accepted);
    connect(_field, &QLineEdit::returnPressed, this, &ChannelSignInCard::accepted);
    connect(_cancel, &QPushButton::clicked, this, &ChannelSignInCard::cancelled);
    // No sign-in is known yet; the first sync() with a pending one brings the card up.
    hide();
}

// Depends on its arguments alone, so the wording can be had without a card.
QString ChannelSignInCard::explain(bool listening, const QString& platform, const QString& redirect)
{
    // The receiver is up, so pasting is only the way out when the browser ends on a wrong page;
    // `redirect` is not mentioned in this wording.
    if (listening)
        return l10n::tr(QStringLiteral("Браузер открыт — войдите в %1 и разрешите доступ, Clipforge получит ответ сам. "
                                       "Если после входа браузер показал «не удаётся подключиться» или чужую страницу — "
                                       "скопируйте адрес из его адресной строки целиком и вставьте сюда."),
                        QStringLiteral("The browser is open — sign in to %1 and allow access, Clipforge gets the answer "
                                       "itself. If the browser then shows “can’t connect” or another page — copy the "
                                       "whole address from its address bar and paste it here."))
            .arg(platform);
    // Both values go in through one arg() call, which replaces the markers in a single pass: an
    // encoded character such as %20 inside the address is not taken for another marker, as it
    // could be with chained calls.
    return l10n::tr(QStringLiteral("Clipforge не смог открыть %1 для приёма ответа (на Linux порт 80 доступен только "
                                   "администратору, или его занимает другая программа). Войдите в %2: после входа "
                                   "браузер покажет ошибку подключения — это ожидаемо. Скопируйте адрес из его адресной "
                                   "строки целиком и вставьте сюда."),
                    QStringLiteral("Clipforge could not open %1 to receive the answer (on Linux port 80 is for admins "
                                   "only, or another program holds it). Sign in to %2: afterwards the browser shows a "
                                   "connection error — that is expected. Copy the whole address from its address bar "
                                   "and paste it here."))
        .arg(redirect, platform);
}

// `pending` is read during the call and not kept. What the user has typed into the field is left
// alone, so a sync() in the middle of pasting loses nothing.
void ChannelSignInCard::sync(const publish::PendingOAuth* pending, const QString& platform, const QString& hint)
{
    setVisible(pending != nullptr);
    if (!pending)
        return;
    _text->setText(explain(pending->listening, platform, pending->redirectUri));
    _label->setText(l10n::tr(QStringLiteral("Адрес из браузера после входа"),
                             QStringLiteral("The address from the browser after signing in")));
    // Shows the shape of the expected paste: the redirect address followed by the query that
    // carries the answer.
    _field->setPlaceholderText(pending->redirectUri + QStringLiteral("?…"));
    _hint->setText(hint);
    _hint->setVisible(!hint.isEmpty());
    _accept->setText(l10n::tr(QStringLiteral("Принять"), QStringLiteral("Accept")));
    _cancel->setText(l10n::tr(QStringLiteral("Отменить вход"), QStringLiteral("Cancel sign-in")));
}

} // namespace ui
