#pragma once

#include <QString>

#include <memory>

namespace nimbara {

// The system clipboard, plain text only. Tests register a fake with
// registerPlugin<Clipboard>().
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or an empty text when it holds none.
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;

    // The desktop clipboard of the running QGuiApplication.
    static std::shared_ptr<Clipboard> createDefault();
};

}  // namespace nimbara
