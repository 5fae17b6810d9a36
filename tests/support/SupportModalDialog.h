#pragma once

// Acts on the next modal dialog once its own event loop runs (the call that
// opens it does not return before the dialog is closed).

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Action runs on the modal dialog of type Dialog; a test fails when the
// modal widget is none or another one.
template <typename Dialog> void OnModalDialog(std::function<void(Dialog*)> Action)
{
    QTimer::singleShot(0, [Action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Action(dialog);
    });
}

inline void OnFileDialog(std::function<void(QFileDialog*)> Action)
{
    OnModalDialog<QFileDialog>(std::move(Action));
}
