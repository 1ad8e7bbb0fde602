#pragma once

#include "app/backend/envelope/json.h"
#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class LoadingSpinner;

// "/device": the account's devices with the slots in use, a detail dialog per
// device and removal of every device but this one.
class DevicesScreen : public QWidget {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget* parent = nullptr);
    ~DevicesScreen() override;

    // Reloads the list (the header's refresh button).
    void refresh();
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

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    Timer firstLoad_;
    bool loadStarted_ = false;
};

}  // namespace nimbara
