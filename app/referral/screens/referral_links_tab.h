#pragma once

#include <QWidget>

namespace nimbara {

class ApiProvider;
class AppLocalizations;

// The member's referral code with its tier badge and the links that carry it.
class ReferralCodeCard : public QWidget {
    Q_OBJECT
public:
    ReferralCodeCard(const AppLocalizations& texts, const ApiProvider& holder, QWidget* parent = nullptr);
};

// The "Overview" tab's body: the code card beside the poster card (below it on a
// narrow window), built from the holder's figures as they are now.
class ReferralLinksTab : public QWidget {
    Q_OBJECT
public:
    ReferralLinksTab(const AppLocalizations& texts, const ApiProvider& holder, QWidget* parent = nullptr);
};

}  // namespace nimbara
