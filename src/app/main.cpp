#include <QApplication>

#include "udidurodir.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TFormKivCSV form;
    form.show();
    return app.exec();
}
