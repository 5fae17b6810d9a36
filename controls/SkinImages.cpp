/*
 * Paints every bar skin in code and finds it by name. Each painter function starts from a black
 * RGB32 image and sets it pixel by pixel, using integer channel mixing for gradients and small
 * helpers for rims, shaded side columns and bands of rows. The Skins table pairs each stored
 * upper-case name with its painter. LoadSkinBitmap scans the table and paints a fresh image on
 * each call, and SkinResourceNames lists the names in table order.
 */
#include "controls/SkinImages.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Colour arithmetic in integers only, so every build draws the same pixels.
struct TRgb
{
    // Channels stay within 0..255, because every value comes from Hex or from Mix with ANum
    // between 0 and ADen.
    int R, G, B;
};

constexpr TRgb Hex(uint32_t ARrggbb)
{
    // The top byte of the argument is ignored; each channel is shifted down and masked to one
    // byte.
    return {int((ARrggbb >> 16) & 0xFF), int((ARrggbb >> 8) & 0xFF), int(ARrggbb & 0xFF)};
}

// ANum/ADen of the way from A to B, rounded to the nearest integer.
constexpr int MixChannel(int A, int B, int ANum, int ADen)
{
    // Adding half the denominator before the integer division rounds to nearest: mixing 0 and 255
    // by 1/2 gives (0 + 255 + 1) / 2 = 128. ANum 0 gives A, ANum equal to ADen gives B, and ADen
    // must not be zero.
    return (A * (ADen - ANum) + B * ANum + ADen / 2) / ADen;
}

constexpr TRgb Mix(TRgb A, TRgb B, int ANum, int ADen)
{
    return {MixChannel(A.R, B.R, ANum, ADen), MixChannel(A.G, B.G, ANum, ADen),
            MixChannel(A.B, B.B, ANum, ADen)};
}

void Put(QImage& AImage, int X, int Y, TRgb AColor)
{
    AImage.setPixel(X, Y, qRgb(AColor.R, AColor.G, AColor.B));
}

void FillRow(QImage& AImage, int Y, int AFrom, int ATo, TRgb AColor)
{
    // ATo is exclusive: the columns filled are AFrom..ATo-1.
    for (int x = AFrom; x < ATo; ++x)
        Put(AImage, x, Y, AColor);
}

QImage NewSkin(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    // Any pixel a skin does not paint stays black, for example the side columns that Gradient
    // skips.
    image.fill(Qt::black);
    return image;
}

// Diagonal stripes for tiling: a 16-pixel band in every 32, one pixel further
// left on each row down, so neighbouring tiles join into slanted stripes.
QImage CairoSkin()
{
    const TRgb groundLight = Hex(0xABC5EC), groundDark = Hex(0x3D5E9C);
    const TRgb bandLight = Hex(0x7FA0D3), bandDark = Hex(0x1B3574);
    QImage image = NewSkin(32, 16);
    for (int y = 0; y < 16; ++y) {
        // Lightest in the sixth row, a little darker above it, darkest at the bottom.
        const int num = y < 5 ? (5 - y) * 2 : (y - 5) * 4;
        const TRgb ground = Mix(groundLight, groundDark, num, 40);
        const TRgb band = Mix(bandLight, bandDark, num, 40);
        // Because the test uses x + y, row 0 has the band at columns 0..15 and row 1 at 0..14 plus
        // 31, so the band moves one column left per row and wraps around.
        for (int x = 0; x < 32; ++x)
            Put(image, x, y, (x + y) % 32 < 16 ? band : ground);
    }
    return image;
}

// A 1-pixel rim around the inside of a 16-pixel-high bar skin.
void Rim(QImage& AImage, TRgb ARim, TRgb ACorner)
{
    const int w = AImage.width(), h = AImage.height();
    // The edge rows and columns are drawn first, and the four corner pixels are then overwritten
    // with ACorner; the image must be at least 1x1.
    FillRow(AImage, 0, 0, w, ARim);
    FillRow(AImage, h - 1, 0, w, ARim);
    for (int y = 0; y < h; ++y) {
        Put(AImage, 0, y, ARim);
        Put(AImage, w - 1, y, ARim);
    }
    Put(AImage, 0, 0, ACorner);
    Put(AImage, w - 1, 0, ACorner);
    Put(AImage, 0, h - 1, ACorner);
    Put(AImage, w - 1, h - 1, ACorner);
}

// Side columns shaded from top to bottom.
void Sides(QImage& AImage, TRgb ATop, TRgb ABottom)
{
    const int w = AImage.width(), h = AImage.height();
    for (int y = 0; y < h; ++y) {
        // The denominator h - 1 makes the top row exactly ATop and the bottom row exactly ABottom;
        // the image needs a height of at least 2.
        const TRgb c = Mix(ATop, ABottom, y, h - 1);
        Put(AImage, 0, y, c);
        Put(AImage, w - 1, y, c);
    }
}

// Rows AFrom..ATo (inclusive) of the inside, shaded from ATop to ABottom.
void Gradient(QImage& AImage, int AFrom, int ATo, TRgb ATop, TRgb ABottom)
{
    // Only columns 1..width-2 are filled, leaving the sides to Rim or Sides. A single row takes
    // ATop outright, which also keeps Mix from dividing by ATo - AFrom = 0.
    for (int y = AFrom; y <= ATo; ++y)
        FillRow(AImage, y, 1, AImage.width() - 1,
                AFrom == ATo ? ATop : Mix(ATop, ABottom, y - AFrom, ATo - AFrom));
}

// Light sky-blue gloss, brightest in the horizontal centre.
QImage CrystalSkin()
{
    const TRgb centre = Hex(0xA0DAFF), ends = Hex(0x2FB0FF), nearWhite = Hex(0xEDFBFF), rim = Hex(0x0080CD);
    QImage image = NewSkin(128, 16);
    Rim(image, rim, Hex(0x1D8ED2));
    FillRow(image, 1, 1, 127, nearWhite);
    FillRow(image, 14, 1, 127, nearWhite);
    for (int x = 1; x < 127; ++x) {
        // The weight |2x - 127| / 125 is 125 at x = 1 and x = 126 (pure end colour) and 1 at x =
        // 63 and 64, so the shading is symmetric about the middle.
        const TRgb base = Mix(centre, ends, std::abs(2 * x - 127), 125);
        for (int y = 2; y <= 13; ++y) {
            TRgb c = base;
            // Rows 2..6 move toward nearWhite by 5/6 down to 1/6, rows 7 and 8 keep the base, and
            // rows 9..13 darken toward the rim colour by 1/20 up to 5/20.
            if (y < 7)
                c = Mix(base, nearWhite, 7 - y, 6);
            else if (y > 8)
                c = Mix(base, rim, y - 8, 20);
            Put(image, x, y, c);
        }
    }
    return image;
}

QImage BluePlasticSkin()
{
    QImage image = NewSkin(32, 16);
    Rim(image, Hex(0x061476), Hex(0x8792C7));
    Gradient(image, 1, 7, Hex(0xC1C7F2), Hex(0x7D91F9));
    // Equal end colours give flat rows; the rim drawn by Rim keeps rows 0 and 15 and both side
    // columns.
    Gradient(image, 8, 13, Hex(0x0726C6), Hex(0x0726C6));
    Gradient(image, 14, 14, Hex(0x3E57E3), Hex(0x3E57E3));
    return image;
}

QImage RedGlassSkin()
{
    QImage image = NewSkin(32, 16);
    Gradient(image, 0, 0, Hex(0xE19898), Hex(0xE19898));
    Gradient(image, 1, 7, Hex(0xFECDCD), Hex(0xFF3F3F));
    Gradient(image, 8, 14, Hex(0xCD0000), Hex(0xFE0707));
    Gradient(image, 15, 15, Hex(0xB10000), Hex(0xB10000));
    // Sides touches only columns 0 and 31, which Gradient never fills, so it could run before or
    // after the gradients.
    Sides(image, Hex(0xE19898), Hex(0xB40707));
    return image;
}

QImage GreenGlassSkin()
{
    QImage image = NewSkin(32, 16);
    Gradient(image, 0, 0, Hex(0x7EAD4F), Hex(0x7EAD4F));
    Gradient(image, 1, 7, Hex(0xE6FECD), Hex(0x91FF23));
    Gradient(image, 8, 14, Hex(0x58B100), Hex(0x87F21D));
    Gradient(image, 15, 15, Hex(0x3C7800), Hex(0x3C7800));
    Sides(image, Hex(0x7EAD4F), Hex(0x407B05));
    return image;
}

QImage BlackIceSkin()
{
    QImage image = NewSkin(32, 16);
    Gradient(image, 0, 0, Hex(0xA5A5A5), Hex(0xA5A5A5));
    Gradient(image, 1, 1, Hex(0xDADADA), Hex(0xDADADA));
    Gradient(image, 2, 6, Hex(0xA5A5A5), Hex(0x464646));
    Gradient(image, 7, 8, Hex(0x191919), Hex(0x191919));
    Gradient(image, 9, 13, Hex(0x282828), Hex(0x646464));
    Gradient(image, 14, 14, Hex(0xC0C0C0), Hex(0xC0C0C0));
    Gradient(image, 15, 15, Hex(0x191919), Hex(0x191919));
    Sides(image, Hex(0xA5A5A5), Hex(0x191919));
    return image;
}

QImage BlueChipSkin()
{
    QImage image = NewSkin(32, 16);
    Gradient(image, 0, 0, Hex(0x3A6AF7), Hex(0x3A6AF7));
    Gradient(image, 1, 13, Hex(0xB1C4FF), Hex(0x0B3CD0));
    Gradient(image, 14, 14, Hex(0x0745FE), Hex(0x0745FE));
    Gradient(image, 15, 15, Hex(0x002594), Hex(0x002594));
    Sides(image, Hex(0x3A6AF7), Hex(0x04299B));
    return image;
}

QImage BrownBrickSkin()
{
    QImage image = NewSkin(32, 16);
    Gradient(image, 0, 0, Hex(0xD6A55F), Hex(0xD6A55F));
    Gradient(image, 1, 14, Hex(0xFEE9A9), Hex(0xB46C2D));
    Gradient(image, 15, 15, Hex(0x782D00), Hex(0x782D00));
    Sides(image, Hex(0xD6A55F), Hex(0x7E3506));
    return image;
}

// Green through yellow (middle) to red; the upper half whitened, most at the top.
QImage SpectrumSkin()
{
    const TRgb white = Hex(0xFFFFFF);
    QImage image = NewSkin(320, 16);
    for (int x = 0; x < 320; ++x) {
        // Columns 0..160 go from the first colour to the middle one over 160 steps. Columns
        // 161..319 use x - 160 = 1..159 over 159, so column 319 is exactly the last colour.
        const TRgb hue = x <= 160 ? Mix(Hex(0x00FF00), Hex(0xFFFF00), x, 160)
                                  : Mix(Hex(0xFFFF00), Hex(0xFF0000), x - 160, 159);
        // Rows 0..7 are mixed toward white by (8 - y) * 28 / 255, which is 224/255 at row 0 and
        // 28/255 at row 7; rows 8..15 keep the pure hue.
        for (int y = 0; y < 16; ++y)
            Put(image, x, y, y < 8 ? Mix(hue, white, (8 - y) * 28, 255) : hue);
    }
    return image;
}

struct TSkinEntry
{
    const char* Name;
    QImage (*Paint)();
};

// The names are stored in upper case; the painters pass mixed-case names, which still match
// because the lookup ignores case.
const TSkinEntry Skins[] = {
    {"RES_CHARTBAR_SKIN_CAIRO", CairoSkin},    {"RES_SKIN_CRYSTAL", CrystalSkin},
    {"RES_SKIN_BLUEPLASTIC", BluePlasticSkin}, {"RES_SKIN_REDGLASS", RedGlassSkin},
    {"RES_SKIN_GREENGLASS", GreenGlassSkin},   {"RES_SKIN_BLACKICE", BlackIceSkin},
    {"RES_SKIN_BLUECHIP", BlueChipSkin},       {"RES_SKIN_BROWNBRICK", BrownBrickSkin},
    {"RES_SKIN_SPECTRUM", SpectrumSkin},
};

} // namespace

QImage LoadSkinBitmap(const QString& AResourceName)
{
    // The first case-insensitive match wins, and its painter runs again on every call.
    for (const TSkinEntry& skin : Skins)
        if (AResourceName.compare(QLatin1String(skin.Name), Qt::CaseInsensitive) == 0)
            return skin.Paint();
    // An unknown name gives a null QImage.
    return QImage();
}

QStringList SkinResourceNames()
{
    QStringList names;
    for (const TSkinEntry& skin : Skins)
        names << QString::fromLatin1(skin.Name);
    return names;
}
