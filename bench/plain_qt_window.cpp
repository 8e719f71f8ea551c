// The start-up benchmark's anchor: a plain Qt window of the main window's size in a program
// that loads only Qt (Core, Gui, Widgets and what they bring). It prints "first frame" once
// its first frame is flushed to the screen, as the program reports its own (the flush
// follows the paint before the event loop takes the next posted event).
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace {

class PlainWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_told)
            return;
        _told = true;
        QCoreApplication::postEvent(this, new QEvent(flushedType()), Qt::HighEventPriority);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != flushedType())
            return QWidget::event(event);
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        return true;
    }

private:
    static QEvent::Type flushedType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    bool _told = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PlainWindow window;
    window.resize(1360, 860);
    window.show();
    return QApplication::exec();
}
