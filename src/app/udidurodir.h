// The main window: the grid, the menus and tool bar, and the commands.
#pragma once

#include <QMainWindow>

class TFormKivCSV : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormKivCSV(QWidget* parent = nullptr);
};
