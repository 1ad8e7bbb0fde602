#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace nimbara {

class AppLocalizations;
class FloatingBackButton;
class PageHeader;

// The page of a place whose screen comes later: the shared page frame with the
// place's title (in the UI language, following changes), and a back button when
// the page was stacked over another.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    using TitleText = std::function<QString(const AppLocalizations*)>;

    explicit PlaceholderPage(TitleText title, QWidget* parent = nullptr);

    QString title() const;

protected:
    bool event(QEvent* event) override;

private:
    void retitle();
    void relayout();

    TitleText titleText_;
    QWidget* column_;
    PageHeader* header_ = nullptr;
    FloatingBackButton* back_;
};

}  // namespace nimbara
