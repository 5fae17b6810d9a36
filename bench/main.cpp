// quorvex-bench COMMAND [ARGS...]: runs one measurement and prints its figures.
#include "bench/BenchCommand.h"

#include <QApplication>
#include <cstdio>

// The function-local static is built on first call, so code that fills the registry during static
// initialisation always finds it constructed.
std::map<std::string, BenchCommandInfo>& BenchCommands()
{
    static std::map<std::string, BenchCommandInfo> commands;
    return commands;
}

static int PrintUsage()
{
    std::fprintf(stderr, "usage: quorvex-bench COMMAND [ARGS...]\ncommands:\n");
    for (const auto& [name, info] : BenchCommands())
        std::fprintf(stderr, "  %s %s\n", name.c_str(), info.usage.c_str());
    // Exit status 2 covers both a missing command and an unknown one.
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return PrintUsage();
    const auto it = BenchCommands().find(argv[1]);
    if (it == BenchCommands().end())
        return PrintUsage();
    // Falls back to the offscreen platform only when the variable is unset or empty.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The arguments after the command name; this may be empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
