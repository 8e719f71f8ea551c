#pragma once
// The top bar's posting button with its queue pop-up. It takes no space until the
// posting screens exist; it already holds the shell's show-project callback.
#include "app/ui/desktop/calendar_screen.h"

#include <QWidget>

class PublishTopButton : public QWidget {
    Q_OBJECT
public:
    explicit PublishTopButton(ShowProject showProject, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }

private:
    ShowProject _showProject;
};
