#include "tools/screens/clipped_text_finder.h"

#include "tools/screens/drawn_texts.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/views/elided_label.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QVariantList>
#include <QWidget>

#include <algorithm>

namespace nimbara::screens {

namespace {

constexpr QChar kEllipsis(0x2026);
// How much of an intended ellipsis text, up to its ellipsis, a drawn text must end
// in: enough to tell "Connecting…" from a name shortened to "Conne…".
constexpr qsizetype kEndingLength = 6;

// Digits stand for any number: "Resend in 7 s…" is intended as "Resend in 42 s…".
// Three dots are an ellipsis: texts are written so, and Qt shortens with them in a
// font without the ellipsis (the Arabic one).
QString normalized(QString text) {
    for (QChar& c : text)
        if (c.isDigit()) c = u'#';
    text.replace(QStringLiteral("..."), QString(kEllipsis));
    return text;
}

QString describe(const QWidget* widget) {
    if (!widget) return QStringLiteral("?");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) text += u'#' + widget->objectName();
    return text;
}

// Views that show a part of a longer text by design: inputs, scrolled lists.
bool scrollsItsText(const QWidget* view) {
    return qobject_cast<const QLineEdit*>(view) || qobject_cast<const QAbstractScrollArea*>(view) ||
           qobject_cast<const QAbstractScrollArea*>(view->parentWidget());
}

// The plain text of a label (rich text without its markup).
QString labelText(const QLabel* label) {
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

void checkLabel(QLabel* label, QWidget* window, const QRect& area, std::vector<ClippedText>& out) {
    if (!label->isVisibleTo(window) || label->text().isEmpty()) return;
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    if (!inWindow.intersects(area)) return;
    // A label under a sheet or a dialog is not in the picture.
    if (QWidget* at = window->childAt(inWindow.center()))
        if (at != label && !label->isAncestorOf(at) && !at->isAncestorOf(label)) return;
    const QString text = labelText(label);
    const auto report = [&](ClippedText::Kind kind, QRect where, const QString& widget, const QString& detail) {
        out.push_back({kind, where.translated(-area.topLeft()), widget, text, detail});
    };
    QSize needed;
    if (label->wordWrap()) {
        needed = QSize(label->width(), label->heightForWidth(label->width()));
        // A word longer than the line does not wrap: it runs past the side.
        const QRect lines = label->contentsRect();
        const int widest = label->fontMetrics()
                               .boundingRect(QRect(0, 0, lines.width(), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text)
                               .width();
        if (widest > lines.width() + 1)
            report(ClippedText::Kind::cut, inWindow, describe(label),
                   QStringLiteral("a word needs %1 px, the line has %2").arg(widest).arg(lines.width()));
        else if (needed.height() > label->height() + 1)
            report(ClippedText::Kind::cutLines, inWindow, describe(label),
                   QStringLiteral("needs %1 px high, has %2").arg(needed.height()).arg(label->height()));
    } else {
        needed = label->minimumSizeHint();
        if (needed.width() > label->width() + 1 || needed.height() > label->height() + 1)
            report(ClippedText::Kind::cut, inWindow, describe(label),
                   QStringLiteral("needs %1x%2, has %3x%4")
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(label->width())
                       .arg(label->height()));
    }
    // Where the text stands in the label, and whether the views around it show all
    // of it. A scrolled view shows a part of its content on purpose.
    const QRect textRect = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               needed.boundedTo(label->size()), label->rect());
    for (QWidget* holder = label->parentWidget(); holder && holder != window; holder = holder->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(holder->parentWidget()) ||
            qobject_cast<QAbstractScrollArea*>(holder))
            break;
        const QRect inHolder(label->mapTo(holder, textRect.topLeft()), textRect.size());
        if (!holder->rect().contains(inHolder)) {
            const QRect shown = inHolder & holder->rect();
            report(ClippedText::Kind::cutByParent, QRect(label->mapTo(window, textRect.topLeft()), textRect.size()),
                   describe(label) + QStringLiteral(" in ") + describe(holder),
                   QStringLiteral("%1x%2 of %3x%4 shown")
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(textRect.width())
                       .arg(textRect.height()));
            break;
        }
    }
}

}  // namespace

ClippedTextFinder::ClippedTextFinder(const QStringList& intendedEllipses) {
    for (const QString& text : intendedEllipses) {
        const QString plain = normalized(text);
        for (qsizetype at = plain.indexOf(kEllipsis); at >= 0; at = plain.indexOf(kEllipsis, at + 1)) {
            const qsizetype from = std::max<qsizetype>(0, at + 1 - kEndingLength);
            const QString ending = plain.mid(from, at + 1 - from);
            // An ellipsis right after a parameter ("{name}…") tells nothing.
            if (ending.trimmed().size() >= 3) endings_ << ending;
        }
    }
    endings_.removeDuplicates();
}

ClippedTextFinder ClippedTextFinder::forCurrentCatalogue() {
    QStringList texts;
    const auto catalogue = AppLocalizations::current();
    if (!catalogue) return ClippedTextFinder(texts);
    // A text parameter stands apart: the parts around it are the catalogue's.
    const QString gap(QChar(0x1));
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
        QVariantList args;
        for (const AppLocalizations::KeyParam& param : key.params)
            args << (param.type == AppLocalizations::ParamType::Int ? QVariant(7) : QVariant(gap));
        const QString text = key.invoke(*catalogue, args);
        if (normalized(text).contains(kEllipsis)) texts << text.split(gap);
    }
    return ClippedTextFinder(texts);
}

bool ClippedTextFinder::intended(const QString& drawn) const {
    const QString plain = normalized(drawn);
    // The last line of a wrapped text may hold less of it than an ending: "VPN…"
    // alone below "Disconnecting the".
    const QString line = plain.left(plain.lastIndexOf(kEllipsis) + 1).trimmed();
    return std::any_of(endings_.begin(), endings_.end(), [&](const QString& ending) {
        return plain.contains(ending) || (line.size() >= 3 && line.size() < ending.size() && ending.endsWith(line));
    });
}

std::vector<ClippedText> ClippedTextFinder::find(QWidget* window, const QRect& area) const {
    std::vector<ClippedText> found;
    for (QLabel* label : window->findChildren<QLabel*>()) checkLabel(label, window, area, found);

    // Every text as drawn: one with an ellipsis of the view's own was shortened.
    std::vector<DrawnText> drawn = recordDrawnTexts(window);
    std::stable_sort(drawn.begin(), drawn.end(), [](const DrawnText& a, const DrawnText& b) {
        if (qAbs(a.box.bottom() - b.box.bottom()) > 0.5) return a.box.bottom() < b.box.bottom();
        return a.box.left() < b.box.left();
    });
    // Runs of a line that touch each other are one text (scripts and fonts split it).
    for (size_t i = 0; i < drawn.size();) {
        QRectF box = drawn[i].box;
        QPointer<QWidget> painter = drawn[i].painter;
        QStringList parts{drawn[i].text};
        size_t j = i + 1;
        for (; j < drawn.size(); ++j) {
            const DrawnText& next = drawn[j];
            if (qAbs(next.box.bottom() - drawn[i].box.bottom()) > 0.5 || next.box.left() - box.right() > 2 ||
                next.painter != painter)
                break;
            box |= next.box;
            parts << next.text;
        }
        i = j;
        const QRect where = box.toAlignedRect();
        if (!where.intersects(area)) continue;
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&](const ClippedText& c) { return c.area.contains(where.center() - area.topLeft()); });
        if (known) continue;
        // A text under a sheet or a dialog is not in the picture.
        if (!shownInWindow(window, painter, where)) continue;
        QWidget* at = window->childAt(where.center());
        const QString view = describe(painter ? painter.data() : at ? at : window);
        // The runs in the order they stand; a right-to-left line reads the other way.
        QString text = parts.join(QString());
        QStringList reversed = parts;
        std::reverse(reversed.begin(), reversed.end());

        // Drawn past its view's side: Qt cuts it there (a view that places its text
        // for the wrong writing direction). Inputs and scrolled views show a part of
        // their text on purpose; labels were measured above.
        if (painter && !scrollsItsText(painter) && !qobject_cast<QLabel*>(painter.data())) {
            const QRect own(painter->mapTo(window, QPoint(0, 0)), painter->size());
            if (where.left() < own.left() - 1 || where.right() > own.right() + 1) {
                const QRect shown = where & own;
                found.push_back({ClippedText::Kind::cut, where.translated(-area.topLeft()), view,
                                 painter->layoutDirection() == Qt::RightToLeft ? reversed.join(QString()) : text,
                                 QStringLiteral("drawn %1 px wide, %2 px inside its view").arg(where.width()).arg(shown.width())});
                continue;
            }
        }

        if (!normalized(text).contains(kEllipsis)) continue;
        if (intended(text) || intended(reversed.join(QString()))) continue;
        // The shortened text as the view has it, where it tells.
        QString detail = QStringLiteral("shortened to fit");
        if (auto* label = qobject_cast<ElidedLabel*>(painter.data())) {
            text = label->displayedText();
            detail += QStringLiteral(" from \"%1\"").arg(label->text());
        } else if (const QVariant full = painter ? painter->property("text") : QVariant(); full.isValid()) {
            detail += QStringLiteral(" from \"%1\"").arg(full.toString());
        }
        found.push_back({ClippedText::Kind::elided, where.translated(-area.topLeft()), view, text, detail});
    }
    return found;
}

}  // namespace nimbara::screens
