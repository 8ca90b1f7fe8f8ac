// Where a modeless dialog (find, replace) stands: never over the cell the user is looking at.
#pragma once

class QRect;
class QWidget;

// Moves `dialog` off `target` (global coordinates) when it covers it: below the target, else
// above it, else beside it, always inside the screen's available area.
void KeepClearOf(QWidget& dialog, const QRect& target);
