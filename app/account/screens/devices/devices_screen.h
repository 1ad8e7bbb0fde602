#pragma once

#include "app/backend/envelope/json.h"
#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class LoadingSpinner;
class PullToRefresh;
class ScreenEntranceAnimations;

// "/device": the account's devices with the slots in use, a detail dialog per
// device and removal of every device but this one.
class DevicesScreen : public QWidget {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget* parent = nullptr);
    ~DevicesScreen() override;

    static constexpr int kListEntranceMs = 1200;
    static constexpr double kCardShift = 20;

    // Where the card at `index` stands in its entrance (0 to 1, eased) when the
    // list controller is at `t`: each card 0.08 after the one before, for 0.3 of
    // the run; from the thirteenth on all in the last tenth.
    static double cardProgress(int index, double t);

    // Reloads the list (the header's refresh button, pulling the page down).
    void refresh();
    PullToRefresh* pullToRefresh() const { return pull_; }
    ScreenEntranceAnimations* entrance() const { return entrance_; }
    QVariantAnimation* listController() const { return list_; }
    // The detail dialog of one entry; its action removes it or only closes.
    void openDetails(const Json& device);
    // The dialog's "Remove Device".
    void removeSelectedDevice(const Json& device);

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildCard(const Json& device, const AppLocalizations& texts);
    QWidget* buildMessageView(bool error, const AppLocalizations& texts);

    void placeEntrances();

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    PullToRefresh* pull_ = nullptr;  // kept across rebuilds with its scroll area
    QScrollArea* scroll_ = nullptr;
    ScreenEntranceAnimations* entrance_;
    QVariantAnimation* list_;
    std::vector<QPointer<QWidget>> cards_;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    Timer firstLoad_;
    bool loadStarted_ = false;
};

}  // namespace nimbara
