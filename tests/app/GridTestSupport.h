#pragma once

// Helpers of the main-window and tree-grid tests: hand-built scan trees, a
// painter that records what it is asked to draw, row lookups and the fixture
// of a shown window whose grid shows a hand-built tree.

#include "app/MainUnit.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "controls/QxBarChartPainter.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportGridRows.h"
#include "tests/support/SupportScanThreads.h"
#include "tests/support/SupportTreeBuilder.h"

#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Records every bar it is asked to draw.
class TRecordingPainter : public TQxBarChartPainter
{
public:
    struct TCall
    {
        bool Selected;
        QString Text;
        double Percent;
    };
    explicit TRecordingPainter(std::vector<TCall>& Calls) : FCalls(Calls) {}
    void DrawBar(TQxCanvas&, TRect, const QString& AText, double APercent) override
    {
        FCalls.push_back({false, AText, APercent});
    }
    void DrawSelectedBar(TQxCanvas&, TRect, const QString& AText, double APercent) override
    {
        FCalls.push_back({true, AText, APercent});
    }

private:
    std::vector<TCall>& FCalls;
};

// A main window without command-line folder, settings in a temporary folder,
// English number formats and a grid tall enough for a few rows.
inline std::unique_ptr<TFormMain> MakeWindow(std::vector<std::string> Arguments = {"quorvex"})
{
    UseTemporarySettings();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto window = std::make_unique<TFormMain>(std::move(Arguments));
    window->resize(900, 400);
    return window;
}

// Brings the grid in front of the home view and enables it, as showing a
// folder does (the grid tests fill the grid by hand, without a scan).
inline void BringGridToFront(TFormMain& Window)
{
    TTreeGrid* grid = Window.VirtualFileTree();
    auto* stack = qobject_cast<QStackedWidget*>(grid->parentWidget());
    ASSERT_NE(stack, nullptr);
    stack->setCurrentWidget(grid);
    grid->setEnabled(true);
}

// The nodes of the visible children of a row, in display order.
inline std::vector<const TFileSystemNode*> ChildNodes(const TTreeGridRow* Row)
{
    std::vector<const TFileSystemNode*> nodes;
    for (int i = 0; i < Row->ChildCount(); ++i)
        nodes.push_back(Row->Child(i)->Node);
    return nodes;
}

// One paint of the whole grid into an image.
inline QImage RenderGrid(TFormMain& Window)
{
    TTreeGrid* grid = Window.VirtualFileTree();
    QImage image(grid->viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    grid->viewport()->render(&image);
    return image;
}

// A shown main window with its grid in front, and a hand-built tree (Root)
// that Show puts in the grid.
class TGridWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = MakeWindow();
        BeforeShow();
        Window->show();
        BringGridToFront(*Window);
        Grid = Window->VirtualFileTree();
    }
    void TearDown() override
    {
        Window.reset();
        Root.reset();
    }
    // Runs on the new window before it is shown.
    virtual void BeforeShow() {}
    // Shows Root in the grid.
    void Show()
    {
        Window->TreeContent().SetPaintNode(Root.get());
        Window->TreeContent().RefreshTree();
    }

    std::unique_ptr<TFormMain> Window;
    TTreeGrid* Grid = nullptr;
    TRootPtr Root = MakeRoot("/data");
};
