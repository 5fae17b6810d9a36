// quorvex-bench foundation [ROUNDS]: cost of the helpers called per row or
// per scan root: size text, the mount table and the drive-root test.
#include "bench/BenchCommand.h"
#include "core/MountTable.h"
#include "core/QxFileUtils.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Calls call(i) for i from 0 to rounds - 1 and returns the mean nanoseconds per call, loop and
// lambda overhead included. rounds must be positive; the callers pass at least 1.
template <typename F> double NanosecondsPerCall(int rounds, F&& call)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        call(i);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / rounds;
}

int RunFoundation(const std::vector<std::string>& args)
{
    // A non-positive argument is raised to 1.
    const int rounds = args.empty() ? 20000 : std::max(1, std::stoi(args[0]));
    size_t sink = 0;
    // i * 7919 * 1031 spreads the sizes over many magnitudes; for example, i = 1000 gives
    // 8,164,489,000 bytes. The int64_t cast keeps the product from overflowing.
    const double trunc = NanosecondsPerCall(rounds * 10, [&](int i) {
        sink += static_cast<size_t>(FileSizeToStrTrunc(int64_t(i) * 7919 * 1031).size());
    });
    const double round = NanosecondsPerCall(rounds * 10, [&](int i) {
        sink += static_cast<size_t>(FileSizeToStrRound(int64_t(i) * 7919 * 1031).size());
    });
    // A tenth of the rounds plus one, so at least one call is made.
    const double table = NanosecondsPerCall(rounds / 10 + 1, [&](int) { sink += ReadMountTable().size(); });
    const double driveRoot =
        NanosecondsPerCall(rounds / 10 + 1, [&](int) { sink += IsDriveRoot(std::string("/home")) ? 1 : 0; });
    std::printf("size_text_trunc_ns: %.0f\n", trunc);
    std::printf("size_text_round_ns: %.0f\n", round);
    std::printf("read_mount_table_us: %.1f\n", table / 1000.0);
    std::printf("is_drive_root_us: %.1f\n", driveRoot / 1000.0);
    std::printf("mount_entries: %zu\n", ReadMountTable().size());
    // The results feed sink so the calls have an observable effect. Returns 1 only if every result
    // summed to zero.
    return sink == 0 ? 1 : 0;
}

const BenchCommandRegistration Registration("foundation", "[ROUNDS]", RunFoundation);

} // namespace
