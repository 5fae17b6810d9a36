#pragma once

// Acts on the next modal file dialog once its own event loop runs (the call
// that opens it does not return before the dialog is closed).

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

inline void OnFileDialog(std::function<void(QFileDialog*)> Action)
{
    QTimer::singleShot(0, [Action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Action(dialog);
    });
}
