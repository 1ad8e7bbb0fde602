/*
 * Holds the one table that ties each readiness check's id to its icon and to a function that gives
 * its label.
 */
#include "app/root/view/landing_check.h"

#include "app/catalogue/app_localizations.h"

namespace nimbara {

// The table is built on the first call and shared afterwards, so callers can keep the reference.
// The labels are plain function pointers, so these lambdas can't capture anything. LandingScreen
// marks checks by the same id strings, so an id changed here must change there too.
const std::array<LandingCheck, 4>& LandingCheck::all() {
    static const std::array<LandingCheck, 4> kChecks{{
        {QStringLiteral("app"), IconGlyph{IconStyle::solid, 0xE2CA},  // wand with sparkles
         [](const AppLocalizations* c) { return c ? c->landingCheckAppReady() : QStringLiteral("App ready"); }},
        {QStringLiteral("account"), IconGlyph{IconStyle::regular, 0xF007},  // outlined person
         [](const AppLocalizations* c) {
             return c ? c->landingCheckAccountService() : QStringLiteral("Account service");
         }},
        {QStringLiteral("privacy"), IconGlyph{IconStyle::solid, 0xF3ED},  // shield
         [](const AppLocalizations* c) {
             return c ? c->landingCheckPublicConfig() : QStringLiteral("Public configuration");
         }},
        {QStringLiteral("simulation"), IconGlyph{IconStyle::solid, 0xF0E7},  // lightning bolt
         [](const AppLocalizations* c) {
             return c ? c->landingCheckConnectionEngine() : QStringLiteral("Connection engine");
         }},
    }};
    return kChecks;
}

}  // namespace nimbara
