#pragma once

// Helpers of the main-window and tree-grid tests: hand-built scan trees, a
// painter that records what it is asked to draw, and row lookups.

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
#include <QTest>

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
