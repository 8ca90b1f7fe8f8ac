#include "udidurodir.h"

TFormKivCSV::TFormKivCSV(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FormKivCSV");
    setWindowTitle("Kiv DIDUrodir");
}
