#include "shell/ShellFolderList.h"

#include "core/StringUtils.h"
#include "shell/ShellUtils.h"

#include <chrono>
#include <stdexcept>

// The list a lookup may hand its result to; emptied when the list goes or a
// later Initialize replaces it. Read and written on the GUI thread only.
struct TShellFolderList::THandOverTarget
{
    TShellFolderList* List = nullptr;
};

int TSimpleShellFolderList::Add(std::unique_ptr<TShellFolder> AFolder)
{
    FList.push_back(std::move(AFolder));
    return Count() - 1;
}

void TSimpleShellFolderList::Assign(const TSimpleShellFolderList& ASource)
{
    if (&ASource == this)
        return;
    Clear();
    for (const auto& folder : ASource.FList) {
        auto copy = std::make_unique<TShellFolder>();
        copy->Assign(*folder);
        FList.push_back(std::move(copy));
    }
}

TShellFolder& TSimpleShellFolderList::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("shell folder index out of range");
    return *FList[static_cast<size_t>(AIndex)];
}

TShellFolderList::TShellFolderList(TGuiThreadQueue& AQueue, TShellFolderLookups ALookups)
    : FQueue(AQueue), FLookups(std::move(ALookups))
{
    FDefaultFolders[0].IconIndex = GetFolderIconIndex(false);
    FDefaultFolders[1].IconIndex = GetFolderIconIndex(true);
}

TShellFolderList::~TShellFolderList()
{
    if (OnDestroy)
        OnDestroy(*this);
    if (FTarget)
        FTarget->List = nullptr;
    // All stop at once and share one deadline: a lookup still hung in the
    // file system by then is left behind.
    for (auto& thread : FThreads)
        thread->Terminate();
    const auto deadline = std::chrono::steady_clock::now() + TShellSpecialFolderThread::StopWait;
    for (auto& thread : FThreads)
        thread->Stop(deadline);
    FThreads.clear();
}

int TShellFolderList::GetSysIconIndex(const std::string& APath) const
{
    if (APath.empty())
        return -1;
    const std::string path = IncludeTrailingPathDelimiter(APath);
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i).Path() == path)
            return GetItem(i).IconIndex();
    return -1;
}

void TShellFolderList::Initialize(const std::vector<std::string>& APathItems,
                                  const std::vector<int>& ACSIDList)
{
    // The latest request wins: earlier lookups stop and lose their target.
    if (FTarget)
        FTarget->List = nullptr;
    for (auto& thread : FThreads)
        thread->Terminate();
    std::erase_if(FThreads, [](const auto& thread) { return thread->Finished(); });

    FTarget = std::make_shared<THandOverTarget>();
    FTarget->List = this;
    auto handOver = [target = FTarget](TSimpleShellFolderList& AFolders) {
        TShellFolderList* list = target->List;
        if (!list)
            return;
        list->Assign(AFolders);
        list->FPopulated = true;
        if (list->OnPopulate)
            list->OnPopulate(*list);
    };
    FThreads.push_back(std::make_unique<TShellSpecialFolderThread>(FQueue, APathItems, ACSIDList, FLookups,
                                                                   std::move(handOver)));
    FThreads.back()->Start();
}
