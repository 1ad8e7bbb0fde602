#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace nimbara {

// The six-box entry for six-digit verification codes. One digit per box; the focus
// walks forward as digits are typed and back as they are deleted; a pasted code
// is spread over the boxes from the first. The owner hears of every change and of
// the complete code.
class CodeInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    // `onCompleted` hears the code once all six digits are in.
    explicit CodeInput(std::function<void(const QString& code)> onCompleted, QWidget* parent = nullptr);

    // Optional: hears the joined code after every change.
    void setOnChanged(std::function<void(const QString& code)> onChanged);

    // The boxes' texts joined in order (shorter than six while boxes are empty).
    QString joinedCode() const;
    // Empties every box and focuses the first.
    void clear();
    // Focuses the first box without touching any text.
    void focusFirst();

    // Error outline while the owner's check rejects the code.
    void setHasError(bool hasError);
    bool hasError() const { return hasError_; }
    // Outline of the focused box; the theme's primary colour when absent.
    void setActiveColor(std::optional<QColor> color);

    QLineEdit* box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
    bool isPasting() const { return isPasting_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class BoxValidator;

    void onBoxEdited(int index);
    void distributePaste(const QString& digits, int receivingBox);
    void boxChanged(int index, const QString& text);
    void focusBox(int index);
    void restyle();

    std::function<void(const QString&)> onCompleted_;
    std::function<void(const QString&)> onChanged_;
    std::optional<QColor> activeColor_;
    bool hasError_ = false;
    std::array<QLineEdit*, kLength> boxes_{};
    // The texts the input last settled on; an edit that leaves a box's text as it
    // was is no change.
    std::array<QString, kLength> settled_{};
    // Digits a box's filter took as a paste during its current edit.
    std::array<std::optional<QString>, kLength> pendingPaste_{};
    bool isPasting_ = false;
};

}  // namespace nimbara
