#pragma once

#include <QString>
#include <QWidget>

namespace nimbara {

class ApiProvider;
class AppLocalizations;

// The card around the referral poster: its title, the poster of the preferred link
// (the short link when there is a usable short domain), and a row that shares it.
class ReferralPosterCard : public QWidget {
    Q_OBJECT
public:
    // Null when the refer bonus gives no free days: the card takes no space then.
    static ReferralPosterCard* build(const AppLocalizations& texts, const ApiProvider* holder, const QString& code,
                                     QWidget* parent = nullptr);

    const QString& link() const { return link_; }

private:
    ReferralPosterCard(const AppLocalizations& texts, QString code, QString link, double days, QWidget* parent);

    QString code_;
    QString link_;
};

}  // namespace nimbara
