// The grid's keys as a table: which command a key press in the cell editor asks for. Shift and
// Ctrl variants that only change how a command acts (Shift+Enter walks back, Shift+arrows
// stretch the marked block, Ctrl+Home goes to the first cell) are read by the command.
#pragma once

class QKeyEvent;

enum class GridCommand {
    None,      // the line edit has it
    Walk,      // Enter: down the column, Shift+Enter back
    Tab,       // along the row
    BackTab,
    Escape,    // nothing to restore: every change is stored as it is typed
    Up,
    Down,
    PageUp,
    PageDown,
    Left,      // with the caret at the text's start, or with Ctrl
    Right,     // with the caret at the text's end, or with Ctrl
    Home,
    End,
    Copy,      // the marked block, when the editor shows its cell whole
    Cut,
    Paste,
    Clear,     // Delete on the marked block
    SelectAll, // every data cell, when the editor shows its cell whole
    EditCell,  // F2: the caret to the end of the cell's text
    LineBreak, // Alt+Enter: a line break into the cell's text
    Undo,      // the document's, once the editor has nothing of its own to take back
    Redo,
    MenuKey,   // Alt with a letter that no menu took: types nothing
};

GridCommand GridCommandFor(const QKeyEvent& event);
