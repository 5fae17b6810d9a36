#pragma once

#include "controls/QxImageList.h"

#include <QPalette>
#include <QPointer>
#include <QRgb>
#include <cstdint>

// How a pixel of a disabled image is recoloured.
enum TGrayImageListStyle : uint8_t
{
    gisGray,
    gisSystemDeactive,
    gisBlue
};

// Recoloured copies of the pictures of another list, the linked list: each
// pixel is grayed, tinted blue, or mapped onto four palette colours; pure
// black and the alpha channel (the mask) stay. Image i is the copy of the
// linked list's image i as of the last rebuild; the copies are rebuilt only
// by the setters and Update, so pictures added to the linked list later wait
// for the next of them. A linked list that goes is forgotten, and the copies
// made so far stay. Its copies become the QIcon::Disabled pictures of
// commands (DisabledIcon), so every widget that shows a disabled command
// shows them. GUI thread only.
class TQxGrayImageList : public TQxImageList
{
    Q_OBJECT
public:
    using TQxImageList::TQxImageList;

    TQxImageList* LinkedImageList() const { return FLinkedImageList; }
    // Ignored for the current list and for this list itself; otherwise
    // links AList and rebuilds.
    void SetLinkedImageList(TQxImageList* AList);
    int GrayPortion() const { return FGrayPortion; }
    // Brightness of the copies in per cent of the source; 1..255. Other
    // values and the current one are ignored; a change rebuilds.
    void SetGrayPortion(int Value);
    TGrayImageListStyle Style() const { return FStyle; }
    // A change rebuilds.
    void SetStyle(TGrayImageListStyle Value);
    // Rebuilds every copy from the linked list (the palette colours are the
    // application's at this moment); without a linked list nothing changes.
    void Update();

    // The recoloured pixel; Palette gives the colours of gisSystemDeactive.
    QRgb RecolourPixel(QRgb Pixel, const QPalette& Palette) const;
    QImage RecolourImage(const QImage& Image, const QPalette& Palette) const;
    // ANormal's pictures (at the list's size and twice it, for dense
    // screens) with this list's image AIndex as the disabled picture.
    QIcon DisabledIcon(const QIcon& ANormal, int AIndex) const;

private:
    QPointer<TQxImageList> FLinkedImageList;
    int FGrayPortion = 100;
    TGrayImageListStyle FStyle = gisGray;
};
