#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;

// A bonus claim as the views start it: one claim per bonus name at a time in the
// process (a second tap or share while one is out sends nothing), and an answer
// that comes after the account changed (sign-out, another account) belongs to
// nobody shown and is dropped.
class BonusClaim {
public:
    enum class Outcome {
        claimed,  // the service took it
        refused,  // refused or failed
        dropped,  // not sent (one is out, no holder) or answered for an account that went
    };

    static QCoro::Task<Outcome> claim(QPointer<ApiProvider> holder, QString name);
    static bool inFlight(const QString& name);
};

}  // namespace nimbara
