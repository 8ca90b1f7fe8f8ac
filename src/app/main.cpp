// KivDIDUrodir: start-up. The application object, the "Diamond" look, the main window (which
// opens the file named as the only argument), the two format dialogs, the event loop.
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "diamond_style.h"
#include "error_guard.h"
#include "local_path.h"
#include "main_window.h"
#include "start_read.h"

int main(int argc, char** argv) {
    StartRead early(argc, argv);  // before the toolkit, which takes a while to start
    KivApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KivDIDUrodir"));
    QApplication::setDesktopFileName(QStringLiteral("kivdidurodir"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kiv/kivdidurodir.svg")));
    // The toolkit's own texts (file dialogs, Yes/No buttons) speak Japanese like the rest.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);
    ApplyDiamond();
    // The arguments as the bytes they are (the toolkit took its own out of argv): a file name
    // need not be UTF-8, and QApplication::arguments() would change what is not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << PathFromLocal(QByteArray(argv[i]));
    auto window = StartUp(arguments, &early);
    window->show();
    return app.exec();
}
