#include <QApplication>

#include "ui/main_frame.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CMainFrame frame;
    frame.showMaximized();
    return app.exec();
}
