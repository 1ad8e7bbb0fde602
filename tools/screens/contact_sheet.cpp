/*
 * Collects the pictures of one locale, theme and size as thumbnails and paints them on one grid.
 * The constructor fixes a single scale from the size, which then serves the thumbnails, the
 * outlines on them and the cells. Pictures and failures are appended as they come, and drawing
 * lays them out in that order without changing them.
 */
#include "tools/screens/contact_sheet.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbara::screens {

namespace {
constexpr double kThumbMaxWidth = 480;
constexpr double kThumbMaxHeight = 440;
constexpr int kGap = 24;
constexpr int kLabelHeight = 44;
constexpr int kHeaderHeight = 64;
const QColor kClipped(0xe0, 0x20, 0x20);
}  // namespace

// The tighter limit wins: 1280x800 gives min(0.375, 0.55) = 0.375, so thumbnails of 480x300. Both
// sides are divisors and must be above zero.
ContactSheet::ContactSheet(QString locale, bool dark, QSize size)
    : locale_(std::move(locale)),
      dark_(dark),
      size_(size),
      scale_(std::min(kThumbMaxWidth / size.width(), kThumbMaxHeight / size.height())) {}

void ContactSheet::add(const QString& scene, const QString& state, const QImage& picture,
                       const std::vector<ClippedText>& clipped) {
    Entry entry{scene, state, {}, {}, {}};
    // A thin crop could round to 0 px, and scaling to an empty size gives a null image, which draw
    // would show as a failure.
    const QSize thumb(std::max(1, int(std::lround(picture.width() * scale_))),
                      std::max(1, int(std::lround(picture.height() * scale_))));
    entry.thumbnail = picture.scaled(thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const ClippedText& text : clipped) {
        const QRectF area(text.area.x() * scale_, text.area.y() * scale_, text.area.width() * scale_,
                          text.area.height() * scale_);
        // Rounded outwards, then widened by 1 px to stand around the text: 100,40 60x20 at 0.375
        // becomes 37,15 23x8, then 36,14 25x10.
        entry.clipped.push_back(area.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    entries_.push_back(std::move(entry));
}

// The thumbnail stays null, which is how draw picks the failure box; the heading counts the
// failure only if `why` is not empty.
void ContactSheet::addFailure(const QString& scene, const QString& state, const QString& why) {
    entries_.push_back({scene, state, {}, {}, why});
}

QString ContactSheet::fileName() const {
    return QStringLiteral("contact-%1-%2-%3x%4.png")
        .arg(locale_, dark_ ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(size_.width())
        .arg(size_.height());
}

QImage ContactSheet::draw() const {
    const int cellWidth = int(std::ceil(size_.width() * scale_));
    const int cellHeight = int(std::ceil(size_.height() * scale_)) + kLabelHeight;
    // An empty sheet still gets one cell, and the clamp below gets valid bounds.
    const int count = std::max<int>(1, int(entries_.size()));
    // About twice as wide as high: it reads on a screen.
    int columns = int(std::ceil(std::sqrt(count * 2.0 * (cellHeight + kGap) / (cellWidth + kGap))));
    // Ten 1280x800 pictures have cells of 480x344, so sqrt(20 * 368 / 504) = 3.8 rounds up to 4
    // columns, in 3 rows. A single picture gives 2, cut to 1 here.
    columns = std::clamp(columns, 1, count);
    const int rows = (count + columns - 1) / columns;
    // Each cell brings the gap to its right and below it; the extra one is the left margin. The
    // ten pictures above make 2040x1168.
    QImage sheet(kGap + columns * (cellWidth + kGap), kHeaderHeight + rows * (cellHeight + kGap),
                 QImage::Format_RGB32);
    const QColor background = dark_ ? QColor(0x1e, 0x1e, 0x22) : QColor(0xee, 0xee, 0xf0);
    const QColor ink = dark_ ? QColor(0xe8, 0xe8, 0xec) : QColor(0x20, 0x20, 0x24);
    const QColor faint = dark_ ? QColor(0x9a, 0x9a, 0xa4) : QColor(0x60, 0x60, 0x6a);
    // A new QImage holds uninitialised pixels.
    sheet.fill(background);

    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont title = QApplication::font();
    title.setPixelSize(22);
    title.setBold(true);
    QFont label = QApplication::font();
    label.setPixelSize(14);
    QFont small = label;
    small.setPixelSize(12);

    // Counted ahead of the cells because the heading is drawn first; a picture with several
    // clipped texts counts once.
    int clippedPictures = 0;
    int failed = 0;
    for (const Entry& e : entries_) {
        clippedPictures += e.clipped.empty() ? 0 : 1;
        failed += e.failure.isEmpty() ? 0 : 1;
    }
    p.setFont(title);
    p.setPen(ink);
    QString heading = QStringLiteral("%1 · %2 · %3x%4 · %5 pictures")
                          .arg(locale_, dark_ ? QStringLiteral("dark") : QStringLiteral("light"))
                          .arg(size_.width())
                          .arg(size_.height())
                          .arg(entries_.size());
    if (clippedPictures) heading += QStringLiteral(" · %1 with texts that do not fit").arg(clippedPictures);
    if (failed) heading += QStringLiteral(" · %1 failed").arg(failed);
    p.drawText(QRect(kGap, 0, sheet.width() - 2 * kGap, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, heading);

    for (int i = 0; i < int(entries_.size()); ++i) {
        const Entry& e = entries_[size_t(i)];
        const QPoint cell(kGap + (i % columns) * (cellWidth + kGap), kHeaderHeight + (i / columns) * (cellHeight + kGap));
        const QRect box(cell, QSize(cellWidth, cellHeight - kLabelHeight));
        if (!e.thumbnail.isNull()) {
            // A crop sits at the top of its cell, centred.
            const QPoint at(cell.x() + (cellWidth - e.thumbnail.width()) / 2, cell.y());
            p.drawImage(at, e.thumbnail);
            p.setPen(QPen(faint, 1));
            p.setBrush(Qt::NoBrush);
            // A 1 px pen draws the right and bottom edges just outside the rectangle, so it
            // shrinks by one to stay on the picture.
            p.drawRect(QRect(at, e.thumbnail.size()).adjusted(0, 0, -1, -1));
            p.setPen(QPen(kClipped, 2));
            for (const QRect& r : e.clipped) p.drawRect(r.translated(at));
        } else {
            p.setPen(QPen(kClipped, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box.adjusted(1, 1, -1, -1));
            p.setFont(small);
            p.drawText(box.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                       QStringLiteral("failed: ") + e.failure);
        }
        // Placed from the box and not the thumbnail, so the captions of a row line up under low
        // crops too.
        const QRect caption(cell.x(), box.bottom() + 4, cellWidth, kLabelHeight - 4);
        p.setFont(label);
        p.setPen(ink);
        const QString name = QFontMetrics(label).elidedText(e.scene + QStringLiteral(" · ") + e.state, Qt::ElideMiddle,
                                                            cellWidth);
        p.drawText(caption, Qt::AlignTop | Qt::AlignHCenter, name);
        // Shares the caption's rectangle: the name keeps to its top, this line to its bottom.
        if (!e.clipped.empty()) {
            p.setFont(small);
            p.setPen(kClipped);
            p.drawText(caption, Qt::AlignBottom | Qt::AlignHCenter,
                       QStringLiteral("%1 text(s) do not fit").arg(e.clipped.size()));
        }
    }
    return sheet;
}

}  // namespace nimbara::screens
