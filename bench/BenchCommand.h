#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// A sub-command of quorvex-bench. Each bench file registers one with a static
// BenchCommandRegistration; main() dispatches on the first argument. Commands
// print one "name: value" line per figure on standard output.
using BenchFunction = std::function<int(const std::vector<std::string>& args)>;

struct BenchCommandInfo
{
    BenchFunction run;
    std::string usage;
};

std::map<std::string, BenchCommandInfo>& BenchCommands();

struct BenchCommandRegistration
{
    BenchCommandRegistration(const std::string& name, const std::string& usage, BenchFunction run)
    {
        BenchCommands()[name] = BenchCommandInfo{std::move(run), usage};
    }
};
