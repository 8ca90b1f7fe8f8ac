// The one error guard: every action, event handler and the start-up open runs inside it, so an
// error ends the running handler, shows the error box, and never reaches the event loop.
#pragma once

#include <QApplication>
#include <exception>
#include <utility>

#include "common/error.h"
#include "prompts.h"

class QWidget;

// Shows the error box for the exception being handled (call only from a catch block).
void ReportCurrentException(QWidget* parent);

// Runs `f`; any exception is reported in the error box over `parent`. Returns false then.
template <typename F>
bool Guarded(QWidget* parent, F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        ReportCurrentException(parent);
        return false;
    }
}

// The application object: also catches what an event handler outside the guard lets escape.
class KivApplication : public QApplication {
public:
    KivApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
