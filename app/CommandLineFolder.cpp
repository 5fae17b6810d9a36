#include "app/CommandLineFolder.h"

TCommandLineFolder::TCommandLineFolder(TGuiThreadQueue& AQueue,
                                       std::function<void(const std::string& APath)> AOnShow,
                                       TPathProbe::TFolderTest AFolderTest)
    : FOnShow(std::move(AOnShow)),
      FProbe(std::make_unique<TPathProbe>(AQueue, TPathProbe::TSpaceReader(), std::move(AFolderTest)))
{
    FProbe->OnAnswer = [this](TPathProbe::TKind AKind, const std::string& APath) { Answered(AKind, APath); };
    FWait.setSingleShot(true);
    QObject::connect(&FWait, &QTimer::timeout, [this] { Show(); });
}

// A worker still blocked on a dead mount is left behind by the probe.
TCommandLineFolder::~TCommandLineFolder() = default;

void TCommandLineFolder::Start(const std::string& APath, int AWaitMilliseconds)
{
    if (APath.empty())
        return;
    FPath = APath;
    // One question only: the path is its own lane.
    FProbe->RequestFolderExists(APath, APath);
    FWait.start(AWaitMilliseconds);
}

void TCommandLineFolder::Answered(TPathProbe::TKind AKind, const std::string& APath)
{
    if (AKind != TPathProbe::pkFolderExists || APath != FPath)
        return;
    if (FProbe->KnownFolderState(APath) == TPathProbe::fsExists) {
        Show();
        return;
    }
    // Not a folder: ignored, as if the command line had named none.
    FWait.stop();
    FPath.clear();
}

void TCommandLineFolder::Show()
{
    FWait.stop();
    const std::string path = std::move(FPath);
    FPath.clear();
    if (!path.empty() && FOnShow)
        FOnShow(path);
}
