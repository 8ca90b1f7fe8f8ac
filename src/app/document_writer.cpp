/*
 * Every change goes through apply(), which hands the edit to the model and gets its inverse back.
 * perform() records that inverse with the places before and after the edit. undo() and redo() give
 * apply() to the history, so each replay yields the inverse for the opposite step. The modified
 * state compares savedRevision_ with the history's revision, and changed() follows each of these
 * calls.
 */
#include "app/document_writer.h"

#include "app/grid_model.h"

DocumentWriter::DocumentWriter(GridModel& model, QObject* parent) : QObject(parent), model_(model) {
    // A new writer starts unmodified, because the empty history's revision counts as saved.
    savedRevision_ = history_.revision();
}

kiv::Edit DocumentWriter::apply(kiv::Edit&& edit) { return model_.applyEdit(std::move(edit)); }

void DocumentWriter::perform(const QString& label, kiv::Edit edit, const kiv::GridPlace& before,
                             const std::function<kiv::GridPlace()>& settle, std::uint64_t group) {
    kiv::Edit inverse = apply(std::move(edit));
    // settle runs after the edit, so it sees the new content. Without it, the place after is the
    // place before.
    const kiv::GridPlace after = settle ? settle() : before;
    history_.record(label.toStdString(), std::move(inverse), before, after, group);
    emit changed();
}

void DocumentWriter::replaceDocument(kiv::Document&& content) {
    auto holder = std::make_unique<kiv::Document>(std::move(content));
    // The old content comes back in the inverse, which goes at once: opening forgets the history.
    apply(kiv::ReplaceDocument{std::move(holder)});
    // The history is cleared before the saved revision is taken, so the newly read content counts
    // as unmodified.
    history_.clear();
    history_.setBudget(kiv::EditHistory::BudgetFor(model_.document().MemoryBytes()));
    savedRevision_ = history_.revision();
    emit changed();
}

std::optional<kiv::GridPlace> DocumentWriter::undo() {
    auto place = history_.undo([this](kiv::Edit&& e) { return apply(std::move(e)); });
    if (place) emit changed();
    return place;
}

std::optional<kiv::GridPlace> DocumentWriter::redo() {
    auto place = history_.redo([this](kiv::Edit&& e) { return apply(std::move(e)); });
    if (place) emit changed();
    return place;
}

void DocumentWriter::markSaved() {
    savedRevision_ = history_.revision();
    // Typing after a save starts a new step instead of joining one made before it.
    history_.closeGroup();
    emit changed();
}
