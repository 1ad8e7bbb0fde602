#pragma once

#include "app/connection/config/engine_config_document.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nimbara {

// Compiled rule-set files, as far as App looks into them: the header. A file is a
// rule set when it has at least 4 bytes and starts with "SRS" (83, 82, 83).
bool hasSrsMagic(QByteArrayView bytes);
// Reads at most 4 bytes; false for a missing or unreadable file.
bool isValidRuleSetFile(const QString& path);

// A rule-set file name that is safe to join to the rule-set directory: it ends in
// ".srs", holds no "/", "\" or "..", and only letters, digits and "._-+@=~!,"
// (other characters were reduced to "_" by ruleSetFileName).
bool isSafeRuleSetFileName(const QString& name);

// The file name of a rule-set entry: the last path segment of its "url",
// percent-decoded, when it ends in ".srs" and holds no path separator or "..".
// A name with characters outside the safe set, or a "~", has them replaced by "_"
// and gets "~" and 12 hex digits of its SHA-256 before ".srs", so two names never
// share a file. None for anything else.
std::optional<QString> ruleSetFileName(const EngineConfigDocument::Json& entry);
std::optional<QString> ruleSetFileNameFromUrl(const QString& url);

// Writes `bytes` to `path` + `temporarySuffix`, flushes it to the disk and renames
// it onto `path`, so no reader ever sees a half-written file. The temporary file is
// removed on failure. Answers an error text, empty on success.
QString replaceFileAtomically(const QString& path, const QString& temporarySuffix, QByteArrayView bytes);

}  // namespace nimbara
