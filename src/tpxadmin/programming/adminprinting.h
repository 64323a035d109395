// The Admin Printing dialog without its window. Programs whose OK step has attribute "P"
// make the switch print instead of store: the Sub Function dialog gives way to this one,
// which mirrors the keyset display and collects the plain text the switch sends (kept to
// about 16 KB, copied to the log file), until Cancel or the close box stops the printout
// with 0xF2 0xF2 and TRANS/PGM. Older software cannot stop a printout cleanly: Cancel then
// asks first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tpxadmin/programming/program.h"

namespace tpx::admin {

class AdminPrintingView {
public:
    virtual ~AdminPrintingView() = default;
    // The read-only display edit 1313.
    virtual void setDisplay(const std::string& text) = 0;
    // The printout edit 1325 lost its first `removedFront` characters and gained `appended`.
    virtual void printoutChanged(std::size_t removedFront, const std::string& appended) = 0;
    // Destroys the window; the controller must not be called afterwards.
    virtual void destroyWindow() = 0;
};

class AdminPrinting : private KeysetListener {
public:
    static constexpr const char* kTitle = "Admin Printing...";
    static constexpr std::size_t kPrintoutLimit = 16384;
    static constexpr std::size_t kPrintoutTrim = 4097;
    static constexpr const char* kCancelQuestion =
        "Sorry! This version does not support\r\nCANCEL during Print.\r\nDo you want to quit ?";

    AdminPrinting(ProgramHost& host, AdminPrintingView& view, ProgramOwner* owner);
    ~AdminPrinting() override;

    // Becomes the programming dialog and sets the printing flag.
    void open();
    // The Cancel button: stops at once on software that can stop a printout, else asks.
    void cancel();
    // The close box (and the main frame leaving): stops at once.
    void stop();

    const std::string& printout() const { return printout_; }
    bool closed() const { return closed_; }

    // The lowest software version that stops a printout cleanly, by model code.
    static std::optional<std::string_view> minimumVersion(int model);
    // A received text as the printout shows it: LF dropped, CR made CR LF.
    static std::string printable(std::string_view text);

private:
    void displayUpdated() override;
    void textReceived(std::string_view text) override;
    void cancelDialog() override { cancel(); }
    void lineLost() override { stop(); }

    ProgramHost& host_;
    AdminPrintingView& view_;
    ProgramOwner* owner_;
    std::string printout_;
    bool opened_ = false;
    bool closed_ = false;
};

}  // namespace tpx::admin
