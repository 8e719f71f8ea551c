// Start-up of the program.
#include "app/app.h"

#include <QApplication>
#include <QMainWindow>

extern "C" int clipforge_main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipforge"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Clipforge"));
    window.resize(1360, 860);
    window.setMinimumSize(1040, 660);
    window.show();
    return QApplication::exec();
}
