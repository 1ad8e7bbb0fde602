#pragma once

#include <QWidget>

namespace nimbara {

class TextLabel;

// The router's page for a location that matches no route (or that redirects too
// often): what went wrong, the location as plain text, and a way to the dashboard.
class RouterErrorPage : public QWidget {
    Q_OBJECT
public:
    RouterErrorPage(const QString& problem, const QString& location, QWidget* parent = nullptr);

    QString problem() const;

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    TextLabel* problem_;
    TextLabel* location_;
    QWidget* column_;
};

}  // namespace nimbara
