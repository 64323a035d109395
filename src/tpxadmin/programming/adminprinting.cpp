/*
 * Drives the printout dialog without its window. open() registers this object as the keyset's
 * programming dialog and as the host's printing target. From then on, the keyset callbacks mirror
 * the display and append received text to a bounded printout, which is also passed to the view and
 * the log. Cancel, the close box and a lost line all end in stop(), which sends the stop keys
 * once, unregisters, tells the owner and destroys the window. closed_ turns every later call into
 * a no-op.
 */
#include "tpxadmin/programming/adminprinting.h"

#include "tpxadmin/programming/emulation.h"
#include "tpxadmin/session/models.h"

namespace tpx::admin {

AdminPrinting::AdminPrinting(ProgramHost& host, AdminPrintingView& view, ProgramOwner* owner)
    : host_(host), view_(view), owner_(owner) {}

AdminPrinting::~AdminPrinting() {
    // A window destroyed while the switch prints: the host must not stop it through us later.
    if (opened_ && !closed_) host_.setPrinting(nullptr);
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(nullptr);
}

std::optional<std::string_view> AdminPrinting::minimumVersion(int model) {
    switch (model) {
        case 1: case 17: return "3.2Bh";
        case 2: case 18: return "5.2Bh";
        case 3: case 19: return "1.2Bi";
        default: return std::nullopt;
    }
}

std::string AdminPrinting::printable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') continue;
        out += c;
        if (c == '\r') out += '\n';
    }
    return out;
}

void AdminPrinting::open() {
    host_.keyset().setProgrammingDialog(this);
    host_.setPrinting(this);
    opened_ = true;
    view_.setDisplay(host_.keyset().display().text());
}

void AdminPrinting::displayUpdated() {
    if (!closed_) view_.setDisplay(host_.keyset().display().text());
}

void AdminPrinting::textReceived(std::string_view text) {
    if (closed_) return;
    std::size_t removed = 0;
    // Once the printout holds 16384 characters, the oldest 4097 are dropped before appending, so
    // 16384 becomes 12287 plus the new text. The view is told the same count so it can trim its
    // own copy.
    if (printout_.size() >= kPrintoutLimit) {
        removed = kPrintoutTrim;
        printout_.erase(0, kPrintoutTrim);
    }
    const std::string added = printable(text);
    printout_ += added;
    view_.printoutChanged(removed, added);
    host_.logText(added);
}

void AdminPrinting::cancel() {
    if (closed_) return;
    const auto minimum = minimumVersion(host_.modelCode());
    // Stops without asking only when the model has a listed minimum and the switch's version
    // compares greater than it over five characters. An unlisted model always asks.
    const bool canStop = minimum && compareVersions(host_.softwareVersion(), *minimum, 5) > 0;
    if (!canStop && host_.askText(kCancelQuestion) != Answer::Yes) return;
    stop();
}

void AdminPrinting::stop() {
    if (closed_) return;
    // Set before anything else, so a second stop or a callback arriving while the window is torn
    // down does nothing.
    closed_ = true;
    const std::uint8_t bytes[] = {0xF2, 0xF2, kKeyTransPgm};
    host_.sendBytes(bytes);
    host_.setPrinting(nullptr);
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(nullptr);
    if (owner_) owner_->programDialogClosed(ProgramOwner::End::Closed);
    view_.destroyWindow();
}

}  // namespace tpx::admin
