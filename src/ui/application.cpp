#include "ui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include "app/stop_signals.h"
#include "app/temp_folder.h"

#include "ui/controls/web_browser.h"
#include "ui/main_frame.h"
#include "ui/qt_prompter.h"
#include "ui/recovery_work.h"

CSingleInstanceMutex::CSingleInstanceMutex(const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QString name = QString::fromLatin1(kName);
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    m_path = QDir(dir).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0);  // only a dead owner's lock is stale
    m_alreadyRunning = !m_lock->tryLock(0) && m_lock->error() == QLockFile::LockFailedError;
}

void CSingleInstanceMutex::Close() {
    if (m_lock) m_lock->unlock();
    m_lock.reset();
}

CQuarvelSDIPSTRepProjApp::CQuarvelSDIPSTRepProjApp() = default;
CQuarvelSDIPSTRepProjApp::~CQuarvelSDIPSTRepProjApp() = default;

static void InitProgramResources() { Q_INIT_RESOURCE(resources); }

void PrepareApplication() {
    InitProgramResources();
    QCoreApplication::setOrganizationName(QString::fromLatin1(CQuarvelSDIPSTRepProjApp::kRegistryKey));
    QCoreApplication::setApplicationName(QStringLiteral("Quarvel OST Recovery"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterPreviewSchemes();
}

int CQuarvelSDIPSTRepProjApp::Run(FrameOptions options, const QString& lockFolder) {
    QtPrompter ownPrompter;
    platform::Prompter* prompter = options.prompter ? options.prompter : &ownPrompter;

    CSingleInstanceMutex guard(lockFolder);
    if (guard.IsAlreadyRunning()) {
        prompter->Ask(u"Another instance of application is already running", CMainFrame::kCaption,
                      platform::MbIcon::Information, platform::MbButtons::Ok);
        return 1;
    }

    QApplication::setQuitOnLastWindowClosed(false);
    // The settings dialog, the reader and its workers; they outlive the frame.
    std::unique_ptr<CRecoveryWork> ownHooks;
    if (!options.hooks) {
        ownHooks = std::make_unique<CRecoveryWork>();
        options.hooks = ownHooks.get();
    }
    m_frame = std::make_unique<CMainFrame>(m_settings, m_busy, std::move(options));
    QObject::connect(m_frame.get(), &CMainFrame::exitRequested, qApp, [](int code) { QCoreApplication::exit(code); });
    // Without a window manager "maximised" means nothing; take the screen.
    // A window placed as the last run left it keeps that place and size.
    if (m_frame->RestoredGeometry()) {
        m_frame->show();
    } else {
        if (QScreen* screen = QGuiApplication::primaryScreen()) m_frame->setGeometry(screen->availableGeometry());
        m_frame->show();
        m_frame->showMaximized();
    }
    // Ctrl-C, kill or the end of the session while the window runs: the
    // running operation stops as with Stop (a file being saved is removed),
    // then the window goes as on close, its worker ended first, and the
    // temporary folder with the spill file goes after the reader.
    StopOnSignals(&m_busy);
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [] {
        if (const int signal = StopSignal()) QCoreApplication::exit(128 + signal);
    });
    signalWatch.start(100);
    int code = QApplication::exec();
    signalWatch.stop();
    StopOnSignals(nullptr);
    m_frame.reset();
    if (StopSignal()) tempfolder::DeleteTempFolder(m_settings.TempPath());
    guard.Close();
    return code;
}
