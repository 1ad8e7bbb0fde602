#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace nimbara {

class AppTheme;

// The header row of a list page: a back arrow, the bold title, and at the end a
// small spinner while the page loads, else a refresh button with its label. The
// views are named "<name>-back", "<name>-loading" and "<name>-refresh".
class ListPageHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> back;  // after the tap's haptic
        std::function<void()> refresh;
    };

    ListPageHeader(const QString& name, const QString& title, const QString& refreshLabel, bool loading,
                   const AppTheme& theme, Actions actions, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The back arrow points to the start of the line: right in a right-to-left layout.
    void drawBackArrow();

    QWidget* back_;
    QColor backColor_;
};

}  // namespace nimbara
