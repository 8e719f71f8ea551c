#include "rill_markdown/rill_markdown.h"

#include <QLabel>
#include <QVBoxLayout>

namespace rill {

RillMarkdown::RillMarkdown(const QString& source, qreal fontSize, Qt::LayoutDirection direction, QWidget* parent)
    : QWidget(parent), _source(source)
{
    setLayoutDirection(direction);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("rillMarkdownText"));
    _label->setTextFormat(Qt::PlainText);
    _label->setText(source);
    _label->setWordWrap(true);
    _label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _label->setCursor(Qt::IBeamCursor);
    QFont font = _label->font();
    font.setPointSizeF(fontSize * 0.75); // 96 logical dots per inch
    _label->setFont(font);
    column->addWidget(_label);
}

QString RillMarkdown::text() const
{
    return _label->text();
}

} // namespace rill
