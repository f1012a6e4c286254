// The window tests' main: a QApplication around GoogleTest. Offscreen unless
// told otherwise, so that listing the tests at build time needs no display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ui/application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The system's temporary path is this run's own folder: a window made
    // here with the default temporary-folder setting works (and wipes) in a
    // folder below it, never in the user's, where a program the user has
    // open keeps its files. The system's path stays known as
    // OSTR_SYSTEM_TMPDIR, for the test that checks it is left alone.
    std::error_code ec;
    const std::string system = std::filesystem::temp_directory_path(ec).string();
    std::string own = (system.empty() ? std::string("/tmp") : system) + "/ost-recovery-window-tests-XXXXXX";
    const bool made = ::mkdtemp(own.data()) != nullptr;
    if (made) {
        ::setenv("OSTR_SYSTEM_TMPDIR", system.c_str(), 1);
        ::setenv("TMPDIR", own.c_str(), 1);
    }
    PrepareApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("ost-recovery-tests"));
    int result = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (made) std::filesystem::remove_all(own, ec);
    return result;
}
