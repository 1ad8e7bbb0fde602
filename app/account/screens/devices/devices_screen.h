#pragma once

#include "app/backend/envelope/json.h"
#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <map>

class QVariantAnimation;
class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class LazyScrollList;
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
    QVariantAnimation* listController() const { return run_; }
    // The header, the slots in use, then one item per card; or one item, the whole
    // page, while there is no card to show.
    LazyScrollList* list() const { return list_; }
    // The detail dialog of one entry; its action removes it or only closes.
    void openDetails(const Json& device);
    // The dialog's "Remove Device".
    void removeSelectedDevice(const Json& device);

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildItem(int index);
    // The holder's last load of the list was refused or failed.
    bool lastLoadFailed() const;
    QWidget* buildHeader(const AppLocalizations& texts);
    QWidget* buildUsage(const AppLocalizations& texts);
    QWidget* buildCard(const Json& device, const AppLocalizations& texts);
    QWidget* buildMessageView(bool error, const AppLocalizations& texts);

    // Where the cards' run stands (0 before it, 1 once it ran).
    double runProgress() const;
    void placeCard(int item, QWidget* row, double t);
    void placeEntrances();

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    PullToRefresh* pull_ = nullptr;  // kept across rebuilds with its list
    LazyScrollList* list_ = nullptr;
    ScreenEntranceAnimations* entrance_;
    QVariantAnimation* run_;
    // The card rows built now, by item; entries whose row went are dropped as they are met.
    std::map<int, QPointer<QWidget>> cardRows_;
    // What the list's items were built from.
    enum class Body { message, cards };
    Body body_ = Body::message;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    Timer firstLoad_;
    bool loadStarted_ = false;
};

}  // namespace nimbara
