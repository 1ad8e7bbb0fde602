#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace nimbara {

class AppLocalizations;
class AppTheme;

// One link to pass on: its title, a line on what it is, and the link with copy and
// share controls. Without a link, title or description: the web site's link,
// "Your Referral Link" and "Permanent official website link.".
class ReferralLinkRow : public QWidget {
    Q_OBJECT
public:
    ReferralLinkRow(const AppLocalizations& texts, QString code, QString link = {}, QString title = {},
                    QString description = {}, QWidget* parent = nullptr);

    const QString& link() const { return link_; }
    // The teal of codes and links: dark on a light page, light on a dark one.
    static QColor ink(const AppTheme& theme);

private:
    QString code_;
    QString link_;
};

}  // namespace nimbara
