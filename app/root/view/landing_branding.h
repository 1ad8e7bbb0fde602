#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QBoxLayout;
class QScrollArea;

namespace nimbara {

class TextLabel;

// The landing view's content over the ring backdrop: the hero image, the logo, the
// title and subtitle, the row of readiness badges on a translucent panel, and the
// version label; centred, at most 940 wide, scrolling when it does not fit. At 720
// px and wider the image sits left of the column, below that above it.
class LandingBranding : public QWidget {
    Q_OBJECT
public:
    static inline const QString kHeroAsset = QStringLiteral("assets/nimbara/pose_connected.png");
    static constexpr int kWideMinWidth = 720;
    static constexpr int kMaxContentWidth = 940;
    static constexpr qint64 kBadgeAnimationMs = 220;

    explicit LandingBranding(QWidget* parent = nullptr);
    ~LandingBranding() override;

    void setTitles(const QString& title, const QString& subtitle);
    void setVersionLabel(const QString& label);
    // The checks' labels by id, in the order shown.
    void setCheckLabels(const std::vector<std::pair<QString, QString>>& labels);
    void setReadyChecks(const QSet<QString>& ready);

    QWidget* badge(const QString& id) const;
    QWidget* heroImage() const;
    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }
    TextLabel* versionLabel() const { return version_; }
    bool isWideLayout() const { return wide_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class CheckBadge;
    class CheckPanel;
    class HeroView;
    class LogoView;
    struct Ahead;

    void relayout();
    void restyle();
    void startDrawingAhead();
    void handOutAhead();

    QScrollArea* scroll_;
    QWidget* content_;
    QBoxLayout* heroAndColumn_;
    HeroView* hero_;
    bool hasHero_ = false;
    LogoView* logo_;
    TextLabel* title_;
    TextLabel* subtitle_;
    CheckPanel* panel_;
    TextLabel* version_;
    bool wide_ = false;
    std::unique_ptr<Ahead> ahead_;
};

}  // namespace nimbara
