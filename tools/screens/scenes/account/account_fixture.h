#pragma once

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <vector>

class QWidget;

namespace nimbara::screens {

class Stage;

// The account pages' holders: one without an endpoint for pages that only show
// what the holder has (nothing is sent), and the simulator's member for the steps
// that need the service's answer.
class AccountFixture {
public:
    static inline const QString kMember = QStringLiteral("member@nimbara.test");
    static inline const QString kMemberPassword = QStringLiteral("password123");

    AccountFixture();

    ApiService& service() { return service_; }
    ApiProvider& holder() { return holder_; }

    // A signed-in user with a long name, by e-mail address or by username.
    void signIn(bool usernameAccount = false);
    void signOut();
    static std::vector<nlohmann::ordered_json> sampleDevices();

    // The simulator's member, signed in: the holder for pages whose steps ask the
    // service.
    static ApiProvider& liveMember(Stage& stage);
    // Types `text` into the page's field of that object name.
    static void fill(QWidget* page, const char* field, const QString& text);

private:
    ApiClient client_;
    ApiService service_;
    ApiProvider holder_;
};

}  // namespace nimbara::screens
