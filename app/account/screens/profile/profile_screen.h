#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class RefreshablePage;
class ScreenEntranceAnimations;
class SettingsProvider;
class ViewAnimation;

// "/profile": the account (sign-in card, or the membership card with its quick
// links), settings, privacy and support, About, and sign-out when signed in.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kUserIdCopiedMs = 4000;  // the copy message of the user id

    explicit ProfileScreen(bool showLoginGuide = false, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    bool showLoginGuide() const { return showLoginGuide_; }
    // The route asked again with another showLoginGuide: the pulse stops where it
    // stands, or runs again.
    void setShowLoginGuide(bool show);
    // The login guide's pulse (1.2 s, forward and back while the guide is asked for).
    ScreenEntranceAnimations* guidePulse() const { return guide_; }
    RefreshablePage* page() const { return page_; }
    // The membership card's status badge: none while the membership loads.
    enum class StatusBadge { none, trial, member, expired };
    static StatusBadge statusBadge(const ApiProvider& holder);
    // The badge's word in the catalogue's language ("Member", "Trial", "Expired"),
    // empty for none.
    static QString statusText(const ApiProvider& holder, const AppLocalizations& texts);
    // The registration text of the membership card (its first 10 characters).
    static QString registrationText(const ApiProvider& holder);

    // The controls' actions.
    void refresh();
    void rebuild();
    // "Rate the speed": the rating card in a sheet.
    void openRating();
    void openLogoutDialog();
    void confirmLogout(bool wasGuest);

protected:
    bool event(QEvent* event) override;

private:
    void watchHolders();
    QWidget* buildAccountSection(const AppLocalizations& texts, bool signedIn);
    QWidget* buildQuickLinks(const AppLocalizations& texts, bool signedIn);
    QWidget* buildSettings(const AppLocalizations& texts);
    QWidget* buildAbout(const AppLocalizations& texts, bool signedIn);
    QWidget* buildSupport(const AppLocalizations& texts);

    bool showLoginGuide_;
    bool aboutExpanded_ = false;
    int breakpoint_ = -1;
    QWidget* buildSignInCard(const AppLocalizations& texts);

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    RefreshablePage* page_ = nullptr;  // kept across rebuilds: its scroll position and pull
    QVBoxLayout* host_ = nullptr;      // holds the body inside the page
    QWidget* body_ = nullptr;
    ScreenEntranceAnimations* entrance_;
    ScreenEntranceAnimations* guide_;
    ViewAnimation* guidePhase_;  // the pulse as the guide ring's painter reads it
    QPointer<QWidget> bell_;  // the header's notice bell, kept across rebuilds
    QPointer<ApiProvider> holder_;
    QPointer<SettingsProvider> settings_;
    QMetaObject::Connection holderConnection_;
    QMetaObject::Connection settingsConnection_;
};

}  // namespace nimbara
