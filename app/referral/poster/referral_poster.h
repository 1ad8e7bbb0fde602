#pragma once

#include "platform/seams/time_source.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace nimbara {

class AppLocalizations;

// The poster a member hands out: the brand, the referral code, the free days it
// gives and a QR code of the link, in a rounded frame. Pressing and holding it
// saves the picture to the gallery. Only the part inside the frame is the picture.
class ReferralPoster : public QWidget {
    Q_OBJECT
public:
    // The object name of the picture's boundary, which the actions capture.
    static inline const QString kCaptureKey = QStringLiteral("referral-poster-capture");
    static constexpr double kPixelRatio = 3;
    static constexpr qint64 kLongPressMs = 500;

    ReferralPoster(const AppLocalizations& texts, QString code, QString link, double days, QWidget* parent = nullptr);

    const QString& link() const { return link_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The picture inside `scope` at three pixels per unit, as PNG bytes; empty
    // when `boundary` is null or nothing could be encoded.
    static QByteArray capturePng(QWidget* boundary);
    // The poster's boundary shown inside `scope`, or null.
    static QWidget* findBoundary(QWidget* scope);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* picture_;
    QString code_;
    QString link_;
    Timer press_;
};

}  // namespace nimbara
