#include "app/ProgramRun.h"

#include "app/MainUnit.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "core/QxLogger.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>

int RunMainWindow(std::vector<std::string> Arguments)
{
    int result = 0;
    try {
        auto window = std::make_unique<TFormMain>(std::move(Arguments));
        window->show();
        result = QApplication::exec();
        window.reset();
    } catch (const std::exception& E) {
        // The window could not be built; without it there is no other place
        // to say why.
        std::fprintf(stderr, "Quorvex: %s\n", E.what());
        Logger().Error(QStringLiteral("The main window could not be built"), E);
        ShowExceptionError(E);
        result = 1;
    }
    TSettings::FreeInstance();
    return result;
}
