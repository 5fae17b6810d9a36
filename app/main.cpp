// Program entry. Until the main window lands this opens a placeholder window.
#include "core/QxLogger.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitLogging(QCoreApplication::applicationDirPath());
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvex"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
