#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QPointer>
#include <QWidget>

#include <array>

#include <qcoro/qcorotask.h>

class QProgressBar;
class QToolButton;

namespace nimbara {

class ApiProvider;
class IconView;
class ModalSheet;

// The content of the "Rate the speed" sheet: loads the user's rating, shows it as
// five stars and sends a new one as soon as a star is tapped; a rating the service
// took closes the sheet.
class RatingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStars = 5;
    static constexpr IconGlyph kSpeedGlyph = AppIcons::speedIcon;
    static constexpr IconGlyph kStarGlyph{IconStyle::solid, 0xF005};
    static constexpr IconGlyph kEmptyStarGlyph{IconStyle::regular, 0xF005};
    static constexpr IconGlyph kCloseGlyph{IconStyle::solid, 0xF00D};

    explicit RatingCard(QWidget* parent = nullptr);

    // Opens the card in a bottom sheet over the window of `context`.
    static ModalSheet* show(QWidget* context);
    // Lets the profile open the card (PagePlugins).
    static void install();

    int rating() const { return rating_; }
    bool isSubmitting() const { return submitting_; }
    bool isLoading() const { return loading_; }
    // A tap on star `stars` (1 to 5).
    void rate(int stars);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void finishLoad(int stars);
    void finishRating(bool taken);
    void restyle();

    int rating_ = 0;
    bool submitting_ = false;
    bool loading_ = true;
    IconView* speed_;
    QToolButton* close_;
    QWidget* spinner_;
    QWidget* starRow_;
    std::array<QToolButton*, kStars> stars_{};
    QProgressBar* progress_;

    static QCoro::Task<> runLoad(QPointer<RatingCard> card, QPointer<ApiProvider> holder);
    static QCoro::Task<> runRating(QPointer<RatingCard> card, QPointer<ApiProvider> holder, int stars);
};

}  // namespace nimbara
