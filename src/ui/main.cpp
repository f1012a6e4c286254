/*
 * Prepares the application before Qt starts, then runs its event loop.
 */
#include <QApplication>

#include "ui/application.h"

int main(int argc, char** argv) {
    PrepareApplication();
    QApplication qtApp(argc, argv);
    CQuarvelSDIPSTRepProjApp theApp;
    return theApp.Run();
}
