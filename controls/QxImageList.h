#pragma once

// A list of pictures of one size, addressed by index: the pictures of a set
// of commands. GUI thread only.

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSize>
#include <vector>

class TQxImageList : public QObject
{
    Q_OBJECT
public:
    explicit TQxImageList(QSize AImageSize = QSize(16, 16), QObject* AOwner = nullptr);

    QSize ImageSize() const { return FImageSize; }
    int Count() const { return int(FImages.size()); }
    // The picture at AIndex (straight alpha: the alpha channel is its mask);
    // a null image outside the list.
    QImage Image(int AIndex) const;

    // Appends AImage, brought to the list's size, and returns its index.
    int Add(const QImage& AImage);
    // Appends the normal picture of AIcon at the list's size.
    int AddIcon(const QIcon& AIcon);
    void Clear() { FImages.clear(); }

private:
    QSize FImageSize;
    std::vector<QImage> FImages;
};
