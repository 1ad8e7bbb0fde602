#pragma once

#include <QList>
#include <QWidget>

namespace nimbara {

class TextLabel;

// A page's header row: bold title, optional subtitle 4 px below it, then the
// trailing views, all vertically centred.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, const QString& subtitle = {}, const QList<QWidget*>& trailing = {},
                        QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }     // none for an empty title
    TextLabel* subtitleLabel() const { return subtitle_; }  // none without a subtitle

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    TextLabel* title_ = nullptr;
    TextLabel* subtitle_ = nullptr;
};

}  // namespace nimbara
