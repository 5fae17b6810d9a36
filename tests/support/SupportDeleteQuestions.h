#pragma once

#include "shell/DeleteJob.h"

#include <string>

// Questions of a delete job run by the test itself: every question is
// counted and answered No or Cancel, as none is expected.
class TNoQuestions : public TDeleteWorkerQuestions
{
public:
    int Asked = 0;
    void OnItem(const std::string&) override {}
    bool AskDeletePermanently(const std::string&) override
    {
        ++Asked;
        return false;
    }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override
    {
        ++Asked;
        return TDeleteErrorAnswer::Cancel;
    }
};
