#pragma once

#include "app/shell/ui/theme/app_icons.h"
#include "app/shop/payments/card_brand.h"

#include <QColor>

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace nimbara {

class AppLocalizations;
class IconView;
class TextLabel;

// The card entry of the checkout: number, expiry and CVC in one bordered box, the
// brand's mark beside the number, a check mark once the expiry holds, and the note
// that payments are secure. The fields shape what is typed; the checks run in the
// listeners, which answer whether the focus moves on to the next field. The form
// shows no error text: an invalid entry only keeps "Pay Now" off.
class CardForm : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCellHeight = 52;

    struct Listeners {
        std::function<bool(const QString&)> numberChanged;
        std::function<bool(const QString&)> expiryChanged;
        std::function<void(const QString&)> cvcChanged;
    };

    CardForm(std::shared_ptr<const AppLocalizations> texts, Listeners listeners, QWidget* parent = nullptr);

    // What the checks found: the brand's mark and the CVC's length, the expiry's mark.
    void setState(CardType brand, bool expiryValid);
    // Puts texts back (the form was built again); the listeners are not called.
    void restore(const QString& number, const QString& expiry, const QString& cvc);
    // Empties the three fields and their undo history.
    void clear();

    QLineEdit* numberField() const { return number_; }
    QLineEdit* expiryField() const { return expiry_; }
    QLineEdit* cvcField() const { return cvc_; }
    CardType brand() const { return brand_; }
    bool expiryMarkShown() const;
    int cvcMaxLength() const;
    // The marks beside the number: one brand's, or the three preview marks and their opacity.
    int brandMarkCount() const;
    double brandMarkOpacity() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Cell;
    class BrandIndicator;
    class Box;
    void restyle();
    void applyCvcRule();

    std::shared_ptr<const AppLocalizations> texts_;
    Listeners listeners_;
    CardType brand_ = CardType::unknown;
    int cvcRuleLength_ = 0;
    TextLabel* title_;
    Box* box_;
    Cell* numberCell_;
    Cell* expiryCell_;
    Cell* cvcCell_;
    QLineEdit* number_;
    QLineEdit* expiry_;
    QLineEdit* cvc_;
    BrandIndicator* indicator_;
    IconView* expiryMark_;
    IconView* cvcMark_;
    QWidget* secureRow_;
    IconView* lock_;
    TextLabel* secure_;
};

// A card brand's mark and colour in the form.
IconGlyph cardBrandIcon(CardType brand);
QColor cardBrandColor(CardType brand);

}  // namespace nimbara
