#pragma once

#include <stdexcept>

namespace nimbara {

// An answer that a model cannot read: a value of the wrong kind, a missing required
// field, a shape the model does not accept. The request routine turns it into a
// local 500 answer; the text names the field, never its value.
class ModelParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace nimbara
