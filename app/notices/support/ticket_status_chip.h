#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace nimbara {

class AppLocalizations;

// A ticket's status as a small chip: its label and glyph in the status's colour on
// that colour at 10 %.
class TicketStatusChip : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString label;
        QColor color;
        IconGlyph glyph;
    };
    // "open", "admin_responded", "user_responded" and "closed" (any case) have their
    // own; any other status shows itself upper-cased in grey.
    static Look lookOf(const QString& status, const AppLocalizations& texts);

    TicketStatusChip(const QString& status, const AppLocalizations& texts, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    Look look_;
};

}  // namespace nimbara
