// What TpxDiag's main frame engine needs from its window: the message boxes and the
// session's dialogs (SessionHost), the console's drawing (ConsoleHost), the configuration
// and phone number dialogs, and the modem's status box.
#pragma once

#include <optional>
#include <string>

#include "common/syserror.h"
#include "tpxdiag/capture/console.h"
#include "tpxdiag/link/modemlist.h"
#include "tpxdiag/link/serialsettings.h"
#include "tpxdiag/session/shellsession.h"

namespace tpx::diag {

// The status bar's words after a loss; `why` names the line and the cause.
inline std::string lostLineStatus(const std::string& why) { return "Disconnected: the line was lost (" + why + ")"; }

class DiagHost : public ConsoleHost, public SessionHost {
public:
    // "Serial Port Configuration" (dialog 135) showing `shown`; nullopt on Cancel.
    virtual std::optional<SerialDialogValues> askSerialSettings(const SerialDialogValues& shown) = 0;
    // "Modem Configuration" (dialog 144) over `config`, which the dialog's buttons drive.
    virtual void askModemConfiguration(ModemConfiguration& /*config*/) {}
    // "Phone Number" (dialog 146): the number to dial; nullopt when it was closed with Quit.
    virtual std::optional<std::string> askPhoneNumber() { return std::nullopt; }
    // The status box (dialog 150) with status text `index` (1..13; others show nothing):
    // showStatus places it at the main window's corner when it is hidden; statusText only
    // changes a visible box's text.
    virtual void showStatus(int /*index*/) {}
    virtual void statusText(int /*index*/) {}
    virtual void hideStatus() {}
    // Why a link could not be opened or failed (the messages themselves name no cause):
    // a system error, or the link's own words (the modem's answer).
    virtual void noteLinkError(const SysStatus& error) { noteLink(error.message()); }
    virtual void noteLink(const std::string& /*text*/) {}
    // The lasting state of the line for the status bar: "Ready" once a link is up, why the
    // line went after a loss (kept until the next connect).
    virtual void linkStatus(const std::string& /*text*/) {}
    // What the status bar offers after a lost line changed (DiagShell::lineOffer()): one key
    // connects again, or stops the wait for the device.
    virtual void lineOfferChanged() {}
    // Enabling of commands may have changed.
    virtual void commandsChanged() {}
    // The document's file and so the window title changed.
    virtual void documentChanged() {}
    // The command bar's captions changed.
    virtual void captionsChanged() {}
    // File Save (Save As for a capture without its file): true when the capture was saved.
    virtual bool saveCapture() { return false; }
};

}  // namespace tpx::diag
