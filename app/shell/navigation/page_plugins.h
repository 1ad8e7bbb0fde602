#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>

class QWidget;

namespace nimbara {

// What a page shows or opens that belongs to a subsystem above the page's own: the
// page calls the slot, the owner fills it (its install()), and the root calls the
// owners' install() at start-up. A slot nobody filled (a page tested alone) shows or
// opens nothing.
struct PagePlugins {
    // The notice bell of a page header (notices), parentless.
    std::function<QWidget*()> noticeBell;
    // The "Rate the speed" sheet over `context`'s window (notices).
    std::function<void(QWidget* context)> openRating;
    // The share-bonus sheet for a bonus of the shop's list (referral).
    std::function<void(QWidget* context, nlohmann::ordered_json bonus)> openShareBonus;

    // The profile's settings and information entries and the registration's consent
    // links (the root's settings actions).
    struct Settings {
        // Counts the tap toward the service-log reveal, then toggles the About section.
        std::function<void(QWidget* context, std::function<void()> toggleSection)> aboutTapped;
        std::function<void(QWidget* context)> openWebsite;
        std::function<void(QWidget* context)> showUserAgreement;
        std::function<void(QWidget* context)> showPrivacyPolicy;
        std::function<void(QWidget* context)> toggleTheme;
        // The "Support" row with its unread dot, and the language card.
        std::function<QWidget*(QWidget* context)> supportTile;
        std::function<QWidget*(QWidget* context)> languageTile;
    } settings;

    static PagePlugins& instance();
};

}  // namespace nimbara
