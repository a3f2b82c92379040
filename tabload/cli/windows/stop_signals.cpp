#include "stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

#include "console_input.h"
#include "signal_cancellation.h"

namespace tabload {

namespace {

std::atomic<int> receivedSignal{0};
std::atomic<const char*> removeOnForcedEnd[2] = {nullptr, nullptr};
std::atomic<StopRequest*> stopTarget{nullptr};
HANDLE wakeEvent = nullptr;

// Ctrl+C is the terminal's interrupt, as SIGINT is; Ctrl+Break, closing the
// console, logging off and shutting down ask the program to end, as SIGTERM does.
int SignalOf(DWORD event) noexcept { return event == CTRL_C_EVENT ? SIGINT : SIGTERM; }

// Called by the system on a thread of its own.
BOOL WINAPI OnControl(DWORD event) {
    const int signal = SignalOf(event);
    int none = 0;
    windows::RestoreConsoleInputMode();
    if (!receivedSignal.compare_exchange_strong(none, signal)) {
        for (auto& slot : removeOnForcedEnd)
            if (const char* path = slot.load()) ::DeleteFileA(path);
        // At once: no atexit handler, no library's detach that may wait on the run.
        ::TerminateProcess(::GetCurrentProcess(), 128 + signal);
        return TRUE;
    }
    // Heard by the run before its next line, however long the watcher takes.
    if (StopRequest* stop = stopTarget.load()) stop->Ask(stop_signals::StopReason(signal));
    ::SetEvent(wakeEvent);
    // The system ends the process once this returns from these events: the run
    // rolls back and main returns meanwhile, or the system's own limit ends it.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

int ReceivedSignal() noexcept { return receivedSignal.load(); }

void SignalCancellation::RemoveOnForcedEnd(const char* path, int slot) noexcept {
    removeOnForcedEnd[slot == 1 ? 1 : 0].store(path);
}

namespace stop_signals {

const char* StopReason(int signal) noexcept {
    return signal == SIGINT ? "Interrupted (Ctrl+C)" : "Terminated (Ctrl+Break or the console closed)";
}

void SetStopTarget(StopRequest* stop) noexcept { stopTarget.store(stop); }

void Install() {
    wakeEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!wakeEvent) throw std::runtime_error("cannot create the stop event");
    // A program started in a process group of its own inherits Ctrl+C switched
    // off; it stops on Ctrl+C all the same, as a handler set over SIG_IGN does.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (!::SetConsoleCtrlHandler(OnControl, TRUE)) {
        ::CloseHandle(wakeEvent);
        wakeEvent = nullptr;
        throw std::runtime_error("cannot handle Ctrl+C");
    }
}

void Uninstall() noexcept { ::SetConsoleCtrlHandler(OnControl, FALSE); }

void WaitForWake() noexcept { ::WaitForSingleObject(wakeEvent, INFINITE); }

void Wake() noexcept { ::SetEvent(wakeEvent); }

void Close() noexcept {
    ::CloseHandle(wakeEvent);
    wakeEvent = nullptr;
}

}  // namespace stop_signals

}  // namespace tabload
