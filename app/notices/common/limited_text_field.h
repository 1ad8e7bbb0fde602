#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace nimbara {

class IconView;

// A text field of the notice composer and the support page: a label with the field's
// length counter at its end, the entry (one line, or several that grow from
// `minLines` to `maxLines`) with an optional leading glyph, and a line under it for a
// failed check. It keeps at most `maxLength` UTF-16 code units (a surrogate pair cut
// at the limit goes whole); the counter shows that length against the limit.
class LimitedTextField : public QWidget {
    Q_OBJECT
public:
    // What the keyboard's Return does: a line break (several lines only), focus on
    // the next field, or `submitted` (Shift+Return then breaks the line).
    enum class ReturnAction { newline, next, send };
    // When the counter shows: always, or only while the field holds text.
    enum class CounterShown { always, whileNotEmpty };

    LimitedTextField(std::optional<IconGlyph> glyph, int maxLength, int minLines = 1, int maxLines = 1,
                     QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void clear() { setText(QString()); }
    void setLabel(const QString& label);
    void setPlaceholder(const QString& hint);
    void setReturnAction(ReturnAction action) { returnAction_ = action; }
    void setCounterShown(CounterShown shown);
    // The counter turns orange when fewer than `orangeBelow` units are left, red when
    // fewer than `redBelow` (0: never).
    void setCounterWarnings(int orangeBelow, int redBelow);
    void setError(const std::optional<QString>& error);
    QString error() const { return error_; }
    int maxLength() const { return maxLength_; }
    // The entry itself (a QLineEdit, or a QPlainTextEdit for several lines).
    QWidget* entry() const;
    QLabel* counter() const { return counter_; }
    // Where "next" moves the focus.
    void setNextFocus(QWidget* next) { next_ = next; }
    void focusEntry();

    // `text` cut to `maxLength` code units, never inside a surrogate pair.
    static QString limited(const QString& text, int maxLength);

signals:
    void textChanged(const QString& text);
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();
    void updateCounter();
    void fitLines();
    void onEdited();

    int maxLength_;
    int minLines_;
    int maxLines_;
    ReturnAction returnAction_ = ReturnAction::newline;
    CounterShown counterShown_ = CounterShown::always;
    int orangeBelow_ = 0;
    int redBelow_ = 0;
    QLabel* label_;
    QLabel* counter_;
    QWidget* box_;
    IconView* icon_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* lines_ = nullptr;
    QLabel* note_;
    QString error_;
    QWidget* next_ = nullptr;
    bool cutting_ = false;
};

}  // namespace nimbara
