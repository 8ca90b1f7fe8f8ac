#include "app/grid_keys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

struct KeyCommand {
    int key;
    GridCommand command;
};

// Keys that ask for a command whatever Shift and Ctrl say (the command reads them). Tab with
// Alt is left to the system.
constexpr KeyCommand kKeys[] = {
    {Qt::Key_Return, GridCommand::Walk}, {Qt::Key_Enter, GridCommand::Walk},
    {Qt::Key_Tab, GridCommand::Tab},     {Qt::Key_Backtab, GridCommand::BackTab},
    {Qt::Key_Escape, GridCommand::Escape}, {Qt::Key_Up, GridCommand::Up},
    {Qt::Key_Down, GridCommand::Down},   {Qt::Key_PageUp, GridCommand::PageUp},
    {Qt::Key_PageDown, GridCommand::PageDown}, {Qt::Key_Left, GridCommand::Left},
    {Qt::Key_Right, GridCommand::Right}, {Qt::Key_Home, GridCommand::Home},
    {Qt::Key_End, GridCommand::End},
};

struct StandardCommand {
    QKeySequence::StandardKey key;
    GridCommand command;
};

// The platform's own keys for these (Ctrl+C, Ctrl+V, Ctrl+Z; Ctrl+Y and Ctrl+Shift+Z).
const StandardCommand kStandardKeys[] = {
    {QKeySequence::Copy, GridCommand::Copy},
    {QKeySequence::Cut, GridCommand::Cut},
    {QKeySequence::Paste, GridCommand::Paste},
    {QKeySequence::SelectAll, GridCommand::SelectAll},
    {QKeySequence::Undo, GridCommand::Undo},
    {QKeySequence::Redo, GridCommand::Redo},
};

}  // namespace

GridCommand GridCommandFor(const QKeyEvent& e) {
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    const QString text = e.text();
    if ((e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) && mods == Qt::AltModifier) return GridCommand::LineBreak;
    if (e.key() == Qt::Key_F2 && mods == Qt::NoModifier) return GridCommand::EditCell;
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !text.isEmpty() && text.at(0).isPrint())
        return GridCommand::MenuKey;
    for (const StandardCommand& s : kStandardKeys)
        if (e.matches(s.key)) return s.command;
    // Ctrl+Y is redo on every desktop people come from, whatever the platform's table says.
    if (e.key() == Qt::Key_Y && mods == Qt::ControlModifier) return GridCommand::Redo;
    if (e.key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) return GridCommand::Redo;
    if (e.key() == Qt::Key_Delete && mods == Qt::NoModifier) return GridCommand::Clear;
    if ((e.key() == Qt::Key_Tab || e.key() == Qt::Key_Backtab) && (mods & Qt::AltModifier)) return GridCommand::None;
    for (const KeyCommand& k : kKeys)
        if (e.key() == k.key) return k.command;
    return GridCommand::None;
}
