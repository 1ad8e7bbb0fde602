/*
 * Keeps clipboard text in a public string, so a test can preset or inspect it directly.
 */
#pragma once

#include "platform/seams/clipboard.h"

namespace nimbara::test {

// An in-memory clipboard.
class FakeClipboard final : public Clipboard {
public:
    QString content;
    QString text() const override { return content; }
    void setText(const QString& text) override { content = text; }
};

}  // namespace nimbara::test
