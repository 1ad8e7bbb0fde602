#pragma once

#include "app/backend/envelope/json.h"
#include "app/referral/sharebonus/messenger_share_link.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

class QAbstractButton;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class ModalSheet;
class PrimaryButton;

// The panel in which the member picks where an invitation goes (the system share
// sheet, WhatsApp or Telegram) and shares it. A share that went out marks the shop
// for a bonus reload on its next resume and claims the bonus; a share that did not
// go out (dismissed, unavailable, failed) claims nothing and marks nothing. Every
// wait while the panel is open ends quietly when it went; after it closes only the
// captured holder, texts and bonus name are used.
class ShareBonusSheet : public QWidget {
    Q_OBJECT
public:
    explicit ShareBonusSheet(Json bonus, QWidget* parent = nullptr);

    // Presents the panel in a modal sheet over the window of `context`.
    static ModalSheet* open(QWidget* context, Json bonus);
    // Lets the shop page open the sheet (PagePlugins).
    static void install();

    // The name of the bonus the share claims: the map's "name", else "share_bonus".
    static QString bonusNameOf(const Json& bonus);

    int selectedOption() const { return selected_; }
    void selectOption(int index);
    QList<QAbstractButton*> optionTiles() const { return tiles_; }
    PrimaryButton* shareButton() const { return shareButton_; }

    // Loads the code and links, closes the panel and sends the invitation to the
    // option's target; a second call while one runs does nothing.
    QCoro::Task<> share(int option);

    // Claims the bonus after a share went out and says how it went (in the window of
    // `messages`, else the root view).
    static QCoro::Task<> claimAfterShare(QPointer<ApiProvider> holder, std::shared_ptr<const AppLocalizations> texts,
                                         QString name, QPointer<QWidget> messages);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool stillShown() const;
    void closePanel();
    QRect anchorRect() const;
    void restyleTiles();

    Json bonus_;
    int selected_ = 0;
    bool sharing_ = false;
    QList<QAbstractButton*> tiles_;
    PrimaryButton* shareButton_ = nullptr;
};

}  // namespace nimbara
