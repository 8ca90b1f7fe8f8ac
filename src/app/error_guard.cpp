#include "error_guard.h"

#include <QString>
#include <new>

#include "messages.h"

void ReportCurrentException(QWidget* parent) {
    QString message;
    try {
        throw;
    } catch (const kiv::KivError& e) {
        message = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        message = QString::fromUtf8(kiv::kMsgOutOfMemory);
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = msg::kUnknownError;
    }
    try {
        ShowErrorMessage(parent, message);
    } catch (...) {
        // Showing the box itself failed; nothing sensible is left to do but go on.
    }
}

KivApplication::KivApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KivApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException(activeWindow());
        return true;
    }
}
