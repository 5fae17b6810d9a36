// quorvex-bench floor PATH: walks PATH as the scanner does and builds nothing;
// prints the entries seen and the seconds. The scanner cannot be faster than
// this: `scan PATH --vs-floor` compares the two.
#include "bench/BenchFloor.h"

#include "bench/BenchCommand.h"
#include "core/DirListing.h"
#include "core/StringUtils.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps the names of the subfolders to enter; counts every entry.
class TFloorSink : public TDirEntrySink
{
public:
    bool Entry(const TDirListingEntry& AEntry) override
    {
        ++Entries;
        if (AEntry.IsFolder())
            Folders.push_back({std::string(AEntry.Name), AEntry.Id});
        return true;
    }
    struct TFolder
    {
        std::string Name;
        TDirIdentity Id;
    };
    int64_t Entries = 0;
    std::vector<TFolder> Folders;
};

// One open folder of the walk and the subfolders it still has to enter.
struct TFloorFrame
{
    int Handle = -1;
    TDirIdentity Id;
    size_t PathLength = 0;
    std::vector<TFloorSink::TFolder> Pending;
};

} // namespace

double WalkFloor(const std::string& APath, int64_t& AEntries)
{
    TSystemDirListing listing;
    const auto start = std::chrono::steady_clock::now();
    AEntries = 0;
    std::string path = APath;
    std::vector<TFloorFrame> stack;
    auto listFolder = [&](int handle, const TDirIdentity& id) {
        TFloorSink sink;
        listing.List(handle, id, path, sink);
        AEntries += sink.Entries;
        stack.push_back({handle, id, path.size(), std::move(sink.Folders)});
    };
    int handle = -1;
    TDirIdentity id;
    if (listing.OpenRoot(APath, handle, id) == 0)
        listFolder(handle, id);
    while (!stack.empty()) {
        TFloorFrame& top = stack.back();
        if (top.Pending.empty()) {
            listing.Close(top.Handle);
            stack.pop_back();
            continue;
        }
        TFloorSink::TFolder folder = std::move(top.Pending.back());
        top.Pending.pop_back();
        path.resize(top.PathLength);
        AppendPathComponent(path, folder.Name);
        int child = -1;
        TDirIdentity childId = folder.Id;
        if (listing.OpenChild(top.Handle, folder.Name, path, child, childId) == 0)
            listFolder(child, childId);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

int RunFloor(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: quorvex-bench floor PATH\n");
        return 2;
    }
    int64_t entries = 0;
    const double seconds = WalkFloor(args[0], entries);
    std::printf("entries: %lld\n", static_cast<long long>(entries));
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}

const BenchCommandRegistration registration("floor", "PATH", RunFloor);

} // namespace
