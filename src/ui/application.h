#pragma once
#include <QLockFile>
#include <QString>

#include <memory>

#include "app/busy_flag.h"
#include "app/run_settings.h"
#include "platform/prompter.h"
#include "ui/main_frame.h"

// Refuses a second instance: a lock file, named after the instance mutex, in
// the user's runtime folder. The lock is held until the process ends; a lock
// left by a process that died is taken over.
class CSingleInstanceMutex {
public:
    static constexpr const char* kName = "Global\\{QUARVELOSTRECV1.0_EXE_RUNNING1}";

    // folder: where the lock lives (empty: the user's runtime folder).
    explicit CSingleInstanceMutex(const QString& folder = {});
    bool IsAlreadyRunning() const { return m_alreadyRunning; }
    void Close();
    QString Path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_alreadyRunning = false;
};

// The application object: the run settings and the busy flag of the run, and
// the start-up.
class CQuarvelSDIPSTRepProjApp {
public:
    static constexpr const char* kRegistryKey = "QuarvelOSTRepDemov1.01";

    CQuarvelSDIPSTRepProjApp();
    ~CQuarvelSDIPSTRepProjApp();

    RunSettings m_settings;
    BusyFlag m_busy;

    // The busy flag: "set" starts an operation (refused while one is active),
    // Stop's "clear" asks it to cancel, and the operation's own "clear" at
    // its end finishes it. IsProcessRunning is the loops' cancel test,
    // IsOperationActive the commands' refusal test.
    bool BeginOperation() { return m_busy.BeginOperation(); }
    void RequestStop() { m_busy.RequestStop(); }
    void OperationFinished() { m_busy.OperationFinished(); }
    int IsProcessRunning() const { return m_busy.IsProcessRunning(); }
    bool IsOperationActive() const { return m_busy.IsOperationActive(); }

    // Start-up and the message loop; returns the process's exit code (16
    // after a confirmed close). Call with the QApplication made. lockFolder:
    // where the single-instance lock lives (empty: the runtime folder).
    int Run(FrameOptions options = {}, const QString& lockFolder = {});
    CMainFrame* Frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
};

// Set before the QApplication exists: the settings key and the web engine's
// needs.
void PrepareApplication();
