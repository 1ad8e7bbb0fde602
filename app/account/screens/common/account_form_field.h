#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace nimbara {

class IconView;

// One field of an account form: a label, a one-line entry with a leading glyph and,
// for passwords, a visibility toggle, and the line under it where a failed check
// shows its text. The entry keeps only one line of at most `maxLength`; a password
// entry keeps what is typed as it is.
class AccountFormField : public QWidget {
    Q_OBJECT
public:
    AccountFormField(IconGlyph glyph, bool password, int maxLength, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& text);
    void setLabel(const QString& label);
    void setPlaceholder(const QString& hint);
    // Under the field: a check's failure (error colour) or guidance (muted).
    void setError(const std::optional<QString>& error);
    void setGuidance(const QString& guidance);
    QString error() const;
    bool isHidden() const { return hidden_; }
    QToolButton* visibilityToggle() const { return toggle_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* label_;
    IconView* icon_;
    QLineEdit* edit_;
    QToolButton* toggle_ = nullptr;
    QLabel* note_;
    QString error_;
    QString guidance_;
    bool hidden_ = true;
};

}  // namespace nimbara
