#pragma once

#include "app/connection/home/connect_button_model.h"
#include "app/connection/home/connection_visual_state.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace nimbara {

// The round connect button: the state's gradient with a glow, the pose picture
// over the connection scene, the label pill near the bottom, and a pulse while a
// start or stop is under way.
class ConnectButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 1050;
    static constexpr double kPulseLow = 0.987;
    static constexpr double kPulseHigh = 1.013;
    static constexpr int kChangeMs = 350;

    explicit ConnectButton(QWidget* parent = nullptr);

    void setModel(const ConnectButtonModel& model);
    const ConnectButtonModel& model() const { return model_; }
    void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }

    NimbaraConnectionVisualState visualState() const { return visualStateFor(model_.status, model_.busy); }
    bool pulsing() const;
    double pulseScale() const;
    double diameter() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updatePulse();
    bool insideCircle(const QPointF& point) const;
    const QImage& poseImage(NimbaraConnectionVisualState state, int decodeWidth);

    // The pose pictures being shown (the new state's and, while they cross-fade, the
    // old one's); a picture no longer shown is let go.
    struct HeldPose {
        NimbaraConnectionVisualState state;
        int width;
        QImage image;
    };
    std::vector<HeldPose> poses_;

    // The label pill's text and size, measured again only when they can change.
    struct PillText {
        QString label;
        QFont font;
        double innerWidth = -1;
        double width = 0;
        double height = 0;
        QString elided;
    };
    const PillText& pillText(const QFont& font, double innerWidth);
    PillText pill_;

    // The part of the widget the button paints on; a frame repaints only that.
    QRect paintedRect() const;
    void repaintButton();

    ConnectButtonModel model_;
    std::function<void()> onPressed_;
    QVariantAnimation* pulse_;
    QVariantAnimation* change_;
    NimbaraConnectionVisualState shown_ = NimbaraConnectionVisualState::disconnected;
    NimbaraConnectionVisualState previous_ = NimbaraConnectionVisualState::disconnected;
    bool pressed_ = false;
};

}  // namespace nimbara
