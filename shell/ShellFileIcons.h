#pragma once

// File icons for a view of the scan tree: one request list and one icon
// thread. A view asks GetFileIconIndex when it paints a file row; the first
// ask files one request and answers -1 (show the unknown-type icon), a later
// ask after the answer arrived gives the index, which the view keeps in its
// node. Each answer calls OnAnswer so that the view repaints the icon of the
// row that asked.
//
// Threads: GUI thread only (the icon thread behind it is its own business).

#include "shell/ShellFileIconRequests.h"
#include "shell/ShellFileIconThread.h"

#include <functional>
#include <string>

class TGuiThreadQueue;

class TShellFileIcons
{
public:
    // Requests older than this are dropped by RemoveOutdatedItems.
    static constexpr int64_t MaxRequestAgeMs = 10000;

    explicit TShellFileIcons(TGuiThreadQueue& AQueue, TMonotonicClock AClock = MonotonicMilliseconds,
                             TShellFileIconThread::TLookupProc ALookup = {});

    // The icon index of a file when known (the request is then gone: keep the
    // index); -1 when it is not known yet, after making sure that one request
    // for the path is on its way. One list lookup, at most one request.
    int GetFileIconIndex(const std::string& APath);
    // Called on the GUI thread after each answer has been linked, with the
    // request's path (empty when the request is gone: cleared or purged) and
    // the answered index (-1: none found, the request stays pending).
    using TAnswerEvent = std::function<void(const std::string& APath, int ASysIconIndex)>;
    void SetOnAnswer(TAnswerEvent AOnAnswer) { FOnAnswer = std::move(AOnAnswer); }
    // Drops requests made more than MaxRequestAgeMs ago (the clean-up tick).
    int RemoveOutdatedItems();
    // Drops every request (a new scan starts); answers still to come are ignored.
    void Clear() { FRequests.Clear(); }

    const TSHGetFileInfoPropertiesList& Requests() const { return FRequests; }
    const TShellFileIconThread& Thread() const { return FThread; }

private:
    void Answer(int ASysIconIndex, int AUniqueID);

    TMonotonicClock FClock;
    TAnswerEvent FOnAnswer;
    TSHGetFileInfoPropertiesList FRequests;
    // Declared last: destroyed first, so no answer arrives half-way.
    TShellFileIconThread FThread;
};
