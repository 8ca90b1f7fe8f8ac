// The one writer of the document. Every change (typing, paste, Delete on a block, the row and
// column commands, drags, sort, a file read) reaches the document here as an edit value: the
// model applies it with its precise signals, and the inverse goes into the undo history.
// "Modified" is "the history's revision differs from the one last saved or read".
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "document/history.h"

class GridModel;

class DocumentWriter : public QObject {
    Q_OBJECT
public:
    explicit DocumentWriter(GridModel& model, QObject* parent = nullptr);

    // Makes `edit` one step of the history named `label`: applied, then `settle` puts the view
    // in order and says where the user is, which undo's redo returns to. The place before is
    // `before`. An edit of the same nonzero `group` as the step before, with nothing else in
    // between, joins that step (typing in one cell).
    void perform(const QString& label, kiv::Edit edit, const kiv::GridPlace& before,
                 const std::function<kiv::GridPlace()>& settle, std::uint64_t group = 0);
    // The next change starts a step of its own.
    void closeGroup() { history_.closeGroup(); }

    // A file read: the content replaced, the history forgotten, and the new state is the saved one.
    void replaceDocument(kiv::Document&& content);

    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    QString undoLabel() const { return QString::fromStdString(history_.undoLabel()); }
    QString redoLabel() const { return QString::fromStdString(history_.redoLabel()); }
    // Takes the latest step back (or makes it again) and returns the place to return to.
    std::optional<kiv::GridPlace> undo();
    std::optional<kiv::GridPlace> redo();

    bool isModified() const { return history_.revision() != savedRevision_; }
    // The document as it is now is what the file holds.
    void markSaved();

    const kiv::EditHistory& history() const { return history_; }
    // Until the next file is read; for tests, which cannot afford the steps the real one holds.
    void setHistoryBudget(std::size_t bytes) { history_.setBudget(bytes); }

signals:
    // After every change, undo, redo, read and save: the modified state or the labels may differ.
    void changed();

private:
    kiv::Edit apply(kiv::Edit&& edit);

    GridModel& model_;
    kiv::EditHistory history_;
    std::uint64_t savedRevision_ = 0;
};
