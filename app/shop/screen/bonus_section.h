#pragma once

#include "app/backend/envelope/json.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace nimbara {

class BonusCard;

// The shop's bonus cards: a spinner while the list loads, "No bonuses available"
// without any, else a column of cards with the share bonus first (the refer bonus,
// which a code gives at registration, is never shown).
class BonusSection : public QWidget {
    Q_OBJECT
public:
    // A tap on a card that takes taps, with its bonus map.
    using Tap = std::function<void(const Json& bonus)>;

    BonusSection(bool signedIn, bool loading, const Json& bonuses, Tap onTap, QWidget* parent = nullptr);

    // The bonuses as shown: maps only, without "refer_bonus", "share_bonus" first,
    // each group in list order.
    static Json shownBonuses(const Json& bonuses);

    const QList<BonusCard*>& cards() const { return cards_; }

private:
    QList<BonusCard*> cards_;
};

}  // namespace nimbara
