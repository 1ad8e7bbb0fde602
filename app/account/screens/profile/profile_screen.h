#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class NoticeBell;
class SettingsProvider;

// "/profile": the account (sign-in card, or the membership card with its quick
// links), settings, privacy and support, About, and sign-out when signed in.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(bool showLoginGuide = false, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    bool showLoginGuide() const { return showLoginGuide_; }
    // The status text of the membership card ("Member", "Trial", "Expired", or
    // empty while the membership loads).
    static QString statusText(const ApiProvider& holder);
    // The registration text of the membership card (its first 10 characters).
    static QString registrationText(const ApiProvider& holder);

    // The controls' actions.
    void refresh();
    void openLogoutDialog();
    void confirmLogout(bool wasGuest);

protected:
    bool event(QEvent* event) override;

private:
    void watchHolders();
    void rebuild();
    QWidget* buildAccountSection(const AppLocalizations& texts, bool signedIn);
    QWidget* buildQuickLinks(const AppLocalizations& texts, bool signedIn);
    QWidget* buildSettings(const AppLocalizations& texts);
    QWidget* buildAbout(const AppLocalizations& texts, bool signedIn);
    QWidget* buildSupport(const AppLocalizations& texts);

    bool showLoginGuide_;
    bool aboutExpanded_ = false;
    int breakpoint_ = -1;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QPointer<NoticeBell> bell_;
    QPointer<ApiProvider> holder_;
    QPointer<SettingsProvider> settings_;
    QMetaObject::Connection holderConnection_;
    QMetaObject::Connection settingsConnection_;
};

}  // namespace nimbara
