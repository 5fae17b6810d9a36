#pragma once

#include "shell/DeleteJob.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Delete through our own dialogs: a confirmation, then the work on a worker
// thread while a progress dialog shows the entry at hand and offers Cancel.
// The GUI thread keeps running its event loop meanwhile (the window repaints);
// the worker's questions and progress come back through a TGuiThreadQueue.
// A worker still running about a second after a Cancel (it waits on a mount
// that stopped answering), or when the application quits, is left behind
// (core/WorkerThreads.h) and the call returns as aborted: the window is given
// back, and the worker moves nothing more once it wakes.
//
// Threads: GUI thread only (the worker is internal: joined once it has
// ended, else left behind).

// The dialogs of a delete; every call on the GUI thread.
class TDeleteDialogs
{
public:
    virtual ~TDeleteDialogs() = default;
    // True to go on with AItems. For a delete for good, No is the default answer.
    virtual bool ConfirmDelete(const std::vector<TDeleteItem>& AItems, bool AToTrash) = 0;
    // APath cannot go to the trash: true deletes it for good (No is the default).
    virtual bool AskDeletePermanently(const std::string& APath) = 0;
    virtual TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) = 0;
    // The progress dialog: shown before the work starts; ACancel stops the work.
    virtual void BeginProgress(bool AToTrash, std::function<void()> ACancel) = 0;
    // The entry being deleted (the latest; entries in between are skipped).
    virtual void ShowProgress(const std::string& APath) = 0;
    virtual void EndProgress() = 0;
    // The items that were not deleted, each with its reason: shown once,
    // after the work (or instead of it, for items refused before any question).
    virtual void ShowNotDeleted(const std::vector<TNotDeleted>& /*AItems*/) {}
    // A delete refused before any question: ARefused are the refused items,
    // each with its reason; AKept the other items chosen, which stay as well
    // (nothing of a refused delete is touched). Dialogs that have no more to
    // say name the refused items alone.
    virtual void ShowRefused(const std::vector<TNotDeleted>& ARefused,
                             const std::vector<std::string>& /*AKept*/)
    {
        ShowNotDeleted(ARefused);
    }
};

// Deletes AItems (to the trash when AAllowUndo) after ADialogs confirmed it.
// Returns 0 or the first failure's code (ShellFileOperationErrorText);
// AAborted tells that the user stopped or declined part of it. A declined
// confirmation returns 0 with AAborted set and touches nothing. When an item
// is refused by its path ("/", the home folder, a mount root or a folder
// holding one), nothing is asked or touched: ShowRefused names it and the
// items kept with it, and the refusal's code returns with AAborted set. Every failure is named: one
// question per failing item, and after the work at most one ShowNotDeleted
// (when some item left was not named by a question). AOutcomes, when given,
// gets what became of each item (TDeleteJobResult::Outcomes), as the worker
// saw it; from a worker left behind, what it told of the items that ended,
// Unknown for the one it was at, and Stayed for the others.
int ShellDeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, TDeleteDialogs& ADialogs,
                     bool& AAborted, const TDeleteJobOptions& AOptions = {},
                     std::vector<TDeleteOutcome>* AOutcomes = nullptr);

// The same with the program's own dialogs, owned by AOwner.
int ShellDeleteFiles(const std::vector<TDeleteItem>& AItems, bool AAllowUndo, QWidget* AOwner, bool& AAborted,
                     std::vector<TDeleteOutcome>* AOutcomes = nullptr);

// AFunction FO_DELETE with FOF_ALLOWUNDO or 0 in AFlags; ADestination is not
// used by a delete. Any other function gives ShellErrorFromErrno(ENOSYS).
int ShellFileOperation(int AFunction, const std::vector<std::string>& ASource,
                       const std::vector<std::string>* ADestination, unsigned AFlags, QWidget* AOwner,
                       bool& AAborted);
