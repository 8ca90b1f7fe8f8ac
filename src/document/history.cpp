#include "document/history.h"

#include <algorithm>
#include <utility>

namespace kiv {

std::size_t EditHistory::BudgetFor(std::size_t documentBytes) { return std::max(kMinBudget, documentBytes / 4); }

void EditHistory::record(std::string label, Edit inverse, GridPlace before, GridPlace after, std::uint64_t group) {
    for (const Step& s : redo_) bytes_ -= s.bytes;
    redo_.clear();
    if (extends(group)) {
        undo_.back().after = std::move(after);
        return;
    }
    const std::size_t size = EditBytes(inverse) + label.size();
    const std::uint64_t from = revision_;
    revision_ = ++lastRevision_;
    undo_.push_back(Step{std::move(label), std::move(inverse), std::move(before), std::move(after), from, revision_, size});
    bytes_ += size;
    openGroup_ = group;
    keepWithinBudget();
}

const std::string& EditHistory::undoLabel() const {
    static const std::string none;
    return undo_.empty() ? none : undo_.back().label;
}

const std::string& EditHistory::redoLabel() const {
    static const std::string none;
    return redo_.empty() ? none : redo_.back().label;
}

std::optional<GridPlace> EditHistory::replay(std::deque<Step>& from, std::deque<Step>& to, bool back,
                                             const Applier& apply) {
    if (from.empty()) return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    openGroup_ = 0;
    bytes_ -= step.bytes;
    // Should the change fail half-way, the step is gone: what is left could not take it back.
    step.edit = apply(std::move(step.edit));
    step.bytes = EditBytes(step.edit) + step.label.size();
    bytes_ += step.bytes;
    revision_ = back ? step.revisionBefore : step.revisionAfter;
    const GridPlace place = back ? step.before : step.after;
    to.push_back(std::move(step));
    keepWithinBudget();
    return place;
}

std::optional<GridPlace> EditHistory::undo(const Applier& apply) { return replay(undo_, redo_, true, apply); }

std::optional<GridPlace> EditHistory::redo(const Applier& apply) { return replay(redo_, undo_, false, apply); }

void EditHistory::clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    openGroup_ = 0;
    revision_ = ++lastRevision_;
}

void EditHistory::setBudget(std::size_t bytes) {
    budget_ = bytes;
    keepWithinBudget();
}

// The oldest steps go first; the steps that could be redone are newer than every undo step
// and go only once no undo step is left, the latest of all never.
void EditHistory::keepWithinBudget() {
    while (bytes_ > budget_ && undo_.size() + redo_.size() > 1) {
        ++forgotten_;
        if (!undo_.empty()) {
            bytes_ -= undo_.front().bytes;
            undo_.pop_front();
        } else {
            bytes_ -= redo_.front().bytes;
            redo_.pop_front();
        }
    }
}

}  // namespace kiv
