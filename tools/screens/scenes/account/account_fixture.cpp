/*
 * Supplies the account pages with data from two sources. The fixture's own service and holder are
 * filled by hand through signIn(), signOut() and the sample devices, while liveMember() signs a
 * member in at the simulator for steps that need an answer. fill() enters text into a page from
 * either source.
 */
#include "tools/screens/scenes/account/account_fixture.h"

#include "simulator/service_state.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QLineEdit>
#include <QWidget>

namespace nimbara::screens {

using Json = nlohmann::ordered_json;

// Each member is built on the one before, so the header must keep declaring client, service and
// holder in this order.
AccountFixture::AccountFixture() : service_(client_), holder_(service_) {}

void AccountFixture::signIn(bool usernameAccount) {
    Json user{{"id", 1042},
              {"uuid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
              {"name", "Alexandra Montgomery-Fairweather"},
              {"registration_date", "2026-03-02T08:15:00.000Z"},
              {"status", "active"}};
    // The user gets one of the two keys and never both, which is what tells the two kinds of
    // account apart.
    if (usernameAccount)
        user["username"] = "operator01";
    else
        user["email"] = "alexandra.montgomery@nimbara.test";
    service_.setToken(QStringLiteral("screenshot-session"));
    service_.setUser(user);
}

void AccountFixture::signOut() {
    service_.setUser(std::nullopt);
    service_.setToken(std::nullopt);
}

std::vector<Json> AccountFixture::sampleDevices() {
    auto device = [](const char* name, const char* serial, const char* system, bool current) {
        return Json{{"id", serial},          {"name", name},
                    {"serial", serial},      {"system", system},
                    {"is_current", current}, {"created_at", "2026-03-02T08:15:00Z"},
                    {"updated_at", "2026-12-01T19:40:12Z"}};
    };
    // Scenes depend on this order and these values: the first serial is the device id set for the
    // list, and entry 1 is opened in the dialog.
    return {device("Workstation", "4C4C4544-0042-3510-8052-B4C04F4E3732", "linux 6.1", true),
            device("Pixel 8 Pro with a rather long device name", "R5CT20ABCDE", "android", false),
            device("MacBook Air", "C02XK1ZZJGH5", "macos 14.2", false)};
}

ApiProvider& AccountFixture::liveMember(Stage& stage) {
    SimulatedService& service = stage.fixture<SimulatedService>();
    // No unseen notices: their popup would cover the page (the bell scene shows it).
    service.state().notices.clear();
    ApiProvider& live = service.holder();
    // Signs in only when needed, so a state may call this for a holder that already has the
    // member.
    if (!live.isSignedIn()) screens::signIn(stage, live, kMember, kMemberPassword);
    return live;
}

void AccountFixture::fill(QWidget* page, const char* field, const QString& text) {
    auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(field));
    // A renamed field fails the state here instead of yielding a picture with the field left
    // empty.
    if (!edit) throw SceneFailure(QStringLiteral("no field %1").arg(QLatin1String(field)));
    edit->setText(text);
}

}  // namespace nimbara::screens
