/*
 * Controls the command tree dialog, with the window itself behind a CommandTreeView. The
 * constructor loads the command table, builds and shows the tree, arms the idle timer and
 * registers this object as the keyset's programming dialog. Starting a record hands it to
 * startProgram with this object as its ProgramOwner. The ProgramOwner callbacks and the idle timer
 * then move state_ through Idle, Prompting, Busy and TimedOut. Every way out goes through close(),
 * which cancels any other programming dialog first and destroys the view last.
 */
#include "tpxadmin/shell/commandtree.h"

#include "tpxadmin/shell/adminshell.h"

namespace tpx::admin {

namespace {
constexpr std::size_t kItemTextMax = 90;
}  // namespace

CommandTree::CommandTree(AdminShell& shell, CommandTreeView& view, bool connected)
    : shell_(shell), view_(view), connected_(connected) {
    view_.setTitle(std::string(kTitle) + (connected_ ? "" : " (Not Connect)"));
    shell_.loadCommandTable();
    nodes_ = buildCommandTree(shell_.commandTable());
    view_.showTree(nodes_);
    selected_ = 0;
    // The callback captures this, so the destructor and close() kill this timer before the object
    // goes away.
    shell_.loop().setTimer(kIdleTimer, kIdleMs, [this] { onIdleTimeout(); });
    // The tree itself does nothing with the display; it only holds the place of the
    // programming dialog while no program runs.
    shell_.keyset().setProgrammingDialog(this);
}

CommandTree::~CommandTree() {
    shell_.loop().killTimer(kIdleTimer);
    // Another dialog may have taken the registration since; only our own entry is cleared.
    if (shell_.keyset().programmingDialog() == this) shell_.keyset().setProgrammingDialog(nullptr);
}

void CommandTree::selectionChanged(const std::string& itemText) {
    // Item texts are matched on their first 90 characters only. An index that fits no record is
    // ignored later by startSelected.
    selected_ = shell_.commandTable().findByText(std::string_view(itemText).substr(0, kItemTextMax));
}

CommandTree::OkAction CommandTree::ok(bool selectedHasChildren) {
    if (state_ == State::Busy) return OkAction::None;
    if (selectedHasChildren) return OkAction::Toggle;
    startSelected();
    return OkAction::Started;
}

void CommandTree::doubleClicked() {
    if (state_ == State::Busy) return;
    startSelected();
}

void CommandTree::restartIdleTimer() {
    shell_.loop().setTimer(kIdleTimer, kIdleMs, [this] { onIdleTimeout(); });
}

void CommandTree::startSelected() {
    const auto& records = shell_.commandTable().records;
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= records.size()) return;
    if (records[static_cast<std::size_t>(selected_)].isStep()) return;
    // While the switch prints, its keys belong to the printout.
    if (shell_.printing()) return;
    // startProgram may call back into promptOpened, promptClosed or programDialogOpened before it
    // returns, so state_ is read again afterwards.
    shell_.loop().killTimer(kIdleTimer);
    startProgram(shell_.programHost(), *this, selected_);
    // A time-out during a prompt leaves state_ TimedOut without closing, because onIdleTimeout
    // does not close while prompting, so the close happens here.
    if (state_ == State::TimedOut) {
        close();  // a prompt came back after the time-out
        return;
    }
    if (state_ != State::Busy) restartIdleTimer();
}

void CommandTree::promptOpened() {
    state_ = State::Prompting;
    restartIdleTimer();
}

bool CommandTree::promptClosed() {
    // After a time-out the state stays TimedOut, so startSelected still sees it and closes the
    // tree.
    if (state_ == State::TimedOut) return false;
    state_ = State::Idle;
    shell_.loop().killTimer(kIdleTimer);
    return true;
}

void CommandTree::programDialogClosed(End how) {
    if (state_ == State::Busy) state_ = State::Idle;
    if (how == End::TimedOut) {
        close();
        return;
    }
    // Admin Printing took the programming dialog's place; otherwise it is the tree's again.
    if (how == End::Closed) shell_.keyset().setProgrammingDialog(this);
    restartIdleTimer();
}

void CommandTree::setBusy(bool busy) {
    if (busy) {
        state_ = State::Busy;
        return;
    }
    if (state_ == State::Busy) state_ = State::Idle;
    shell_.keyset().setProgrammingDialog(this);
    restartIdleTimer();
}

void CommandTree::onIdleTimeout() {
    shell_.loop().killTimer(kIdleTimer);
    const bool prompting = state_ == State::Prompting;
    const bool busy = state_ == State::Busy;
    state_ = State::TimedOut;
    shell_.showMessage(kMsgIdleTimeout);
    // While prompting or busy the tree stays open in state TimedOut, and the prompt or dialog path
    // closes it later. If close() is refused because another dialog stayed open, the state returns
    // to Idle; close() has already rearmed the timer.
    if (!prompting && !busy && !close()) state_ = State::Idle;
}

void CommandTree::lineLost() {
    shell_.loop().killTimer(kIdleTimer);
    if (state_ == State::Busy) state_ = State::Idle;
    close();
}

bool CommandTree::requestClose() {
    if (state_ == State::Busy) return false;
    return close();
}

bool CommandTree::close() {
    // Another programming dialog (Admin Printing) ends with its Cancel first; one that stays
    // open keeps the tree open too.
    KeysetListener* other = shell_.keyset().programmingDialog();
    if (other && other != this) {
        other->cancelDialog();
        // Read again, because cancelDialog may remove itself from the keyset.
        other = shell_.keyset().programmingDialog();
        if (other && other != this) {
            restartIdleTimer();
            return false;
        }
    }
    shell_.loop().killTimer(kIdleTimer);
    shell_.keyset().setProgrammingDialog(nullptr);
    shell_.returnToIdle();
    // Must come last: the controller is gone once this returns, so no member may be touched after
    // it.
    view_.destroyWindow();
    return true;
}

}  // namespace tpx::admin
