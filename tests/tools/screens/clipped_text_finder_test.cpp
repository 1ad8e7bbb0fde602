#include "tools/screens/clipped_text_finder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>

#include <memory>

namespace nimbara::screens {
namespace {

// Draws its text as a view that shortens it to its width does; with `threeDots` as
// Qt does in a font without the ellipsis (the Arabic one).
class ShorteningView final : public QWidget {
public:
    ShorteningView(const QString& text, QWidget* parent, bool threeDots = false)
        : QWidget(parent), text_(text), threeDots_(threeDots) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
        if (threeDots_) shown.replace(QChar(0x2026), QStringLiteral("..."));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString text_;
    bool threeDots_;
};

// Places its text as if the line ran the other way: it starts near the far side.
class MisplacingView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(QPointF(width() - 30, 16), QStringLiteral("Email address"));
    }
};

QLabel* label(QWidget* parent, const QString& text, QRect geometry, const char* name, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(wrap);
    l->setGeometry(geometry);
    return l;
}

TEST(ClippedTextFinder, ListsTheTextsThatDoNotFitWhereTheyShow) {
    QWidget window;
    window.resize(400, 600);
    const QString longText = QStringLiteral("A label with far more words than its width");
    label(&window, longText, {10, 10, 60, 24}, "narrow");
    label(&window, longText, {10, 40, 90, 20}, "low", true);
    label(&window, QStringLiteral("Fits"), {10, 70, 200, 24}, "fits");
    // A wrapping label whose one word is longer than its line.
    label(&window, QStringLiteral("Systemstandardeinstellung"), {250, 70, 60, 40}, "long-word", true);
    label(&window, longText, {10, 100, 380, 60}, "wraps-fully", true);
    // Wide enough itself, but its card shows only the first part.
    auto* card = new QWidget(&window);
    card->setGeometry(10, 170, 100, 30);
    label(card, QStringLiteral("Beside the edge"), {40, 0, 150, 30}, "beyond-card");
    // Shortened by the view that draws it, against a text that ends in an ellipsis
    // of its own.
    auto* shortened = new ShorteningView(QStringLiteral("Connection settings and more"), &window);
    shortened->setObjectName(QStringLiteral("shortened"));
    shortened->setGeometry(10, 210, 80, 24);
    // A Latin name shortened in a right-to-left page: the ellipsis stands on its left.
    auto* rightToLeft = new ShorteningView(QStringLiteral("Alexandra Montgomery-Fairweather"), &window);
    rightToLeft->setObjectName(QStringLiteral("right-to-left"));
    rightToLeft->setLayoutDirection(Qt::RightToLeft);
    rightToLeft->setGeometry(200, 210, 90, 24);
    auto* intended = new ShorteningView(QStringLiteral("Connecting…"), &window);
    intended->setGeometry(10, 240, 140, 24);
    // The last line of a wrapped text that ends in its own ellipsis.
    auto* lastLine = new ShorteningView(QStringLiteral("VPN…"), &window);
    lastLine->setGeometry(10, 270, 140, 24);
    auto* dots = new ShorteningView(QStringLiteral("Device name far too long"), &window, true);
    dots->setObjectName(QStringLiteral("three-dots"));
    dots->setGeometry(160, 240, 80, 24);
    auto* intendedDots = new ShorteningView(QStringLiteral("Please wait..."), &window);
    intendedDots->setGeometry(250, 240, 140, 24);
    auto* misplaced = new MisplacingView(&window);
    misplaced->setObjectName(QStringLiteral("misplaced"));
    misplaced->setGeometry(10, 300, 120, 24);
    // An input shows a part of a long text by design.
    auto* input = new QLineEdit(QStringLiteral("alexandra.montgomery-fairweather@nimbara.test"), &window);
    input->setGeometry(150, 300, 100, 24);
    // Under a sheet: not in the picture.
    label(&window, longText, {10, 340, 60, 24}, "covered");
    auto* sheet = new QWidget(&window);
    sheet->setAutoFillBackground(true);
    sheet->setGeometry(0, 330, 400, 50);
    sheet->raise();
    // Below the fold of a scrolled list: cut only by the scrolling.
    auto* scroll = new QScrollArea(&window);
    scroll->setGeometry(10, 400, 200, 60);
    auto* content = new QWidget;
    content->resize(180, 300);
    label(content, QStringLiteral("Far down"), {0, 250, 150, 24}, "scrolled");
    scroll->setWidget(content);
    window.show();

    // The parts of the catalogue's messages around their parameters count too: one
    // of them may be an ellipsis alone ("{name}…"), which tells nothing.
    const ClippedTextFinder finder({QStringLiteral("Connecting…"), QStringLiteral("…"), QStringLiteral("Please wait..."),
                                    QStringLiteral("Disconnecting the VPN…")});
    const std::vector<ClippedText> found = finder.find(&window, window.rect());
    std::map<QString, ClippedText::Kind> byView;
    for (const ClippedText& c : found) byView[c.widget.section(u' ', 0, 0)] = c.kind;
    const std::map<QString, ClippedText::Kind> expected{
        {QStringLiteral("QLabel#narrow"), ClippedText::Kind::cut},
        {QStringLiteral("QLabel#low"), ClippedText::Kind::cutLines},
        {QStringLiteral("QLabel#long-word"), ClippedText::Kind::cut},
        {QStringLiteral("QLabel#beyond-card"), ClippedText::Kind::cutByParent},
        {QStringLiteral("QWidget#shortened"), ClippedText::Kind::elided},
        {QStringLiteral("QWidget#right-to-left"), ClippedText::Kind::elided},
        {QStringLiteral("QWidget#three-dots"), ClippedText::Kind::elided},
        {QStringLiteral("QWidget#misplaced"), ClippedText::Kind::cut},
    };
    for (const auto& [view, kind] : byView) {
        SCOPED_TRACE(view.toStdString());
        ASSERT_TRUE(expected.count(view)) << "reported, but it fits or is not shown";
        EXPECT_EQ(kind, expected.at(view));
    }
    EXPECT_EQ(byView.size(), expected.size()) << [&] { QString all; for (const ClippedText& c : found) all += c.line() + u'\n'; return all.toStdString(); }();

    // The shortened text as drawn, and a crop's own coordinates.
    const auto elided = std::find_if(found.begin(), found.end(),
                                     [](const ClippedText& c) { return c.kind == ClippedText::Kind::elided; });
    ASSERT_NE(elided, found.end());
    EXPECT_TRUE(elided->text.startsWith(QStringLiteral("Conn")) && elided->text.endsWith(QChar(0x2026)));
    const std::vector<ClippedText> cropped = finder.find(&window, QRect(0, 160, 400, 100));
    ASSERT_EQ(cropped.size(), 4u);
    for (const ClippedText& c : cropped) EXPECT_TRUE(QRect(0, 0, 400, 100).intersects(c.area)) << c.line().toStdString();
}

}  // namespace
}  // namespace nimbara::screens
