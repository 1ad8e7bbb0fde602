#pragma once

#include "platform/storekit/store.h"
#include "platform/toolkit/method_channel.h"

#include <QObject>

#include <memory>
#include <optional>

namespace nimbara {

class BinaryMessenger;

// Answers App's in-app purchase calls on the storekit channel. Every call runs as its
// own task on the main loop; several may be in flight at once, and each is answered
// also when the bridge goes away meanwhile.
//
// A verified purchase's transaction stays unfinished until App reports that the
// service confirmed it ("finishTransaction"); the unfinished ones, also those of an
// earlier run, are listed by "unfinishedTransactions", so a purchase is never lost
// between the store and the service.
class StoreKitBridge : public QObject {
    Q_OBJECT
public:
    explicit StoreKitBridge(std::shared_ptr<storekit::Store> store, QObject* parent = nullptr);
    ~StoreKitBridge() override;

    static constexpr const char* channelName = "com.torvane.nimbara/storekit";
    static constexpr const char* kAvailabilityProbe = "__storekit_availability_check__";

    void setup(BinaryMessenger& messenger);

private:
    void handle(const MethodCall& call, const MethodReply& reply);

    std::shared_ptr<storekit::Store> store_;
    std::optional<MethodChannel> methodChannel_;
};

}  // namespace nimbara
