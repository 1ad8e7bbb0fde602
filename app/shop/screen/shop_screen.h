#pragma once

#include "app/backend/envelope/json.h"

#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class BonusSection;
class MembershipCard;
class PlanGrid;
class ShopReloadPolicy;

// "/shop": the membership card, the plans for sale and where every purchase
// starts. A plan goes through the tap throttles, sign-in and the guest gate, the
// plan selector (direct build) and the checkout sheet; a paid purchase refreshes
// the membership, orders and wallet. Every step after a wait ends quietly when the
// page went meanwhile, and one purchase runs at a time.
class ShopScreen : public QWidget {
    Q_OBJECT
public:
    // Opens the checkout for a plan with "quantity" and the total price; the
    // result map or none. The default opens the checkout sheet (tests replace it).
    using OpenDialog = std::function<QCoro::Task<std::optional<QVariantMap>>(QWidget* context, Json plan,
                                                                             double totalCents, int quantity)>;

    explicit ShopScreen(QWidget* parent = nullptr);
    ~ShopScreen() override;

    // A plan card's tap: the throttle, then choosePlan.
    void onPlanCardTap(const Json& cardEntry);
    // The store build buys one unit at once; the direct build opens the selector.
    QCoro::Task<bool> choosePlan(Json plan);
    QCoro::Task<bool> buyPlan(Json plan, int quantity);
    // The card's renew and upgrade: the dearest plan through the same plan entry.
    void renewMembership();
    void upgradeMembership();
    QCoro::Task<> reload();
    // A bonus card's tap: the throttle, then registration for an offer, the share
    // dialog for the share bonus, else the claim.
    void onBonusCardTap(const Json& bonus);
    // Claims through the one claim per bonus; says how it went while the page shows.
    QCoro::Task<> claimBonus(QString name);
    // What the share bonus gives; its "Share" opens the share-bonus sheet.
    QCoro::Task<> openShareDialog(Json bonus);

    void setOpenDialog(OpenDialog open) { openDialog_ = std::move(open); }
    MembershipCard* membershipCard() const { return card_; }
    PlanGrid* planGrid() const { return grid_; }
    BonusSection* bonusSection() const { return bonuses_; }
    bool purchasing() const { return purchasing_; }
    bool plansExpanded() const { return plansExpanded_; }
    bool bonusesExpanded() const { return bonusesExpanded_; }
    void setPlansExpanded(bool open);
    void setBonusesExpanded(bool open);

    static QCoro::Task<std::optional<QVariantMap>> showCheckoutDialog(QWidget* context, Json plan, double totalCents,
                                                                      int quantity);

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildMembership();
    QWidget* buildPlans();
    QWidget* buildBonuses();
    QWidget* buildSection(const QString& title, QWidget* content, bool open, const QString& name,
                          std::function<void()> toggle);
    QCoro::Task<bool> openCheckout(Json plan, int quantity);
    QCoro::Task<bool> passGuestGate();
    void startFromCard(bool upgrade);

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;           // the spinner without a holder
    QWidget* page_ = nullptr;              // the refreshable page, kept across rebuilds
    QVBoxLayout* host_ = nullptr;          // holds the body inside the page
    QWidget* body_ = nullptr;
    QPointer<QWidget> bell_;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    ShopReloadPolicy* policy_ = nullptr;
    MembershipCard* card_ = nullptr;
    PlanGrid* grid_ = nullptr;
    BonusSection* bonuses_ = nullptr;
    OpenDialog openDialog_;
    bool purchasing_ = false;
    bool plansExpanded_ = true;
    bool bonusesExpanded_ = false;
    bool firstLoadStarted_ = false;
};

}  // namespace nimbara
