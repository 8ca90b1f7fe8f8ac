// The undo history: each step is the inverse of a change made, with the places of the current
// cell and the marked blocks before and after it. Every state of the document has a revision
// number; a change makes a new one, and undo and redo go back to the numbers they had, so
// "modified" is simply "the revision differs from the one saved".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/edit.h"

namespace kiv {

class EditHistory {
public:
    // Applies an edit to the document (and tells the views); returns its inverse.
    using Applier = std::function<Edit(Edit&&)>;

    // The history keeps the steps within this many bytes, the latest step always.
    static constexpr std::size_t kMinBudget = std::size_t{256} << 20;
    // The larger of 256 MB and a quarter of the document's memory.
    static std::size_t BudgetFor(std::size_t documentBytes);

    // Records a change already made; `inverse` takes it back. Steps that could be redone go.
    // A change of the same nonzero `group` as the latest step, with nothing undone since, is
    // part of that step: its own inverse is dropped (the step's takes the cell back to what
    // it was before the first), only the place after moves, and the revision stays.
    void record(std::string label, Edit inverse, GridPlace before, GridPlace after, std::uint64_t group = 0);
    // No group goes on: the next change is a step of its own.
    void closeGroup() { openGroup_ = 0; }
    // Whether a change of `group` now would be part of the latest step.
    bool extends(std::uint64_t group) const {
        return group != 0 && group == openGroup_ && !undo_.empty() && undo_.back().revisionAfter == revision_;
    }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const std::string& undoLabel() const;
    const std::string& redoLabel() const;

    // Takes the latest step back through `apply`; returns the place to return to.
    std::optional<GridPlace> undo(const Applier& apply);
    std::optional<GridPlace> redo(const Applier& apply);

    std::uint64_t revision() const { return revision_; }
    // Forgets every step; the document's state gets a revision of its own.
    void clear();

    void setBudget(std::size_t bytes);
    std::size_t budget() const { return budget_; }
    std::size_t bytes() const { return bytes_; }
    std::size_t undoSteps() const { return undo_.size(); }
    // How many steps went so far to keep the history within its budget.
    std::uint64_t forgotten() const { return forgotten_; }
    std::size_t redoSteps() const { return redo_.size(); }

private:
    struct Step {
        std::string label;
        Edit edit;  // in the undo list it takes the change back, in the redo list it makes it again
        GridPlace before;
        GridPlace after;
        std::uint64_t revisionBefore;
        std::uint64_t revisionAfter;
        std::size_t bytes;
    };
    void keepWithinBudget();
    // Takes the latest step off `from` (the undo list or the redo list), applies it and puts what
    // takes it back again on `to`; `back`: the document returns to the state before the step.
    std::optional<GridPlace> replay(std::deque<Step>& from, std::deque<Step>& to, bool back, const Applier& apply);

    std::deque<Step> undo_;
    std::deque<Step> redo_;
    std::uint64_t revision_ = 0;
    std::uint64_t lastRevision_ = 0;
    std::uint64_t openGroup_ = 0;
    std::size_t bytes_ = 0;
    std::size_t budget_ = kMinBudget;
    std::uint64_t forgotten_ = 0;
};

}  // namespace kiv
