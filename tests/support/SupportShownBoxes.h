#pragma once

// Notes the program's message boxes (app/QxDialogs.h) instead of showing
// them, while the object lives: each box's kind and text, in order; every
// question is answered No. GUI thread only.

#include "app/QxDialogs.h"

#include <QString>
#include <QStringList>

#include <vector>

class TShownBoxes
{
public:
    TShownBoxes()
        : FPrevious(SetMessageBoxHandler([this](TMessageBoxKind AKind, const QString&, const QString& AMsg) {
              FKinds.push_back(AKind);
              FMessages << AMsg;
              return false;
          }))
    {
    }
    ~TShownBoxes() { SetMessageBoxHandler(FPrevious); }
    TShownBoxes(const TShownBoxes&) = delete;
    TShownBoxes& operator=(const TShownBoxes&) = delete;

    const QStringList& Messages() const { return FMessages; }
    const std::vector<TMessageBoxKind>& Kinds() const { return FKinds; }

private:
    TMessageBoxHandler FPrevious;
    QStringList FMessages;
    std::vector<TMessageBoxKind> FKinds;
};
