/*
 * Keeps reactions by id until the first cancel runs them in registration order; later ones run on
 * arrival.
 */
#include "extension/async/cancellation.h"

namespace nimbara {

void Cancellation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // Moved out first, so a reaction calling remove() can't erase from the map being walked.
    auto reactions = std::move(reactions_);
    reactions_.clear();
    for (auto& [id, reaction] : reactions) reaction();
}

Cancellation::Id Cancellation::onCancel(std::function<void()> reaction) {
    if (cancelled_) {
        reaction();
        return 0;
    }
    const Id id = next_++;
    reactions_.emplace(id, std::move(reaction));
    return id;
}

}  // namespace nimbara
