#include "error_guard.h"

#include <QString>
#include <new>

#include "common/error_text.h"
#include "messages.h"

void ReportCurrentException(QWidget* parent) {
    QString message;
    try {
        throw;
    } catch (const kiv::KivError& e) {
        // A file's failure in the system's words, as a Japanese user knows them.
        message = QString::fromStdString(kiv::ErrorMessage(e, kiv::Language::Japanese));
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
