/*
 * Plays the windowless Sub Function and Admin Printing dialogs: each panel creates its controller,
 * opens it and keeps the controls the controller shows as plain data. User actions go through
 * moveFocus, which reports fieldLeft for the edit losing the focus before fieldEntered for the one
 * gaining it. Focus requests the controller makes during a call are only recorded, and settle
 * takes them once that call returns. Each action checks destroyed_ after controller calls, since
 * any of them may destroy the window.
 */
#include "tpxadmin/programming/panels.h"

#include <algorithm>
#include <cctype>

namespace tpx::admin {

SubFunctionPanel::SubFunctionPanel(ProgramHost& host, const SubFunctionSetup& setup)
    : controller_(std::make_unique<SubFunction>(host, *this, setup)) {
    // open may request a focus, so settle takes it before the constructor returns.
    controller_->open();
    settle();
}

SubFunctionPanel::~SubFunctionPanel() = default;

// An exact match is looked for first, so a match that ignores case is used only when no label
// matches exactly; the first control in page order wins.
int SubFunctionPanel::find(const std::string& label) const {
    for (const Control& c : controls)
        if (c.page.text == label) return c.page.position;
    auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (const Control& c : controls)
        if (lower(c.page.text) == lower(label)) return c.page.position;
    return -1;
}

const SubFunctionPanel::Control* SubFunctionPanel::control(int position) const {
    for (const Control& c : controls)
        if (c.page.position == position) return &c;
    return nullptr;
}

SubFunctionPanel::Control* SubFunctionPanel::at(int position) {
    // Shares the const lookup and hands back the same element as mutable.
    return const_cast<Control*>(static_cast<const SubFunctionPanel*>(this)->control(position));
}

void SubFunctionPanel::moveFocus(int position, FocusPlace to) {
    // Moving to the control already focused reports nothing.
    if (destroyed_ || position == focus_) return;
    if (const Control* old = control(focus_); old && !old->page.isButton())
        controller_->fieldLeft(focus_, old->text, to);
    focus_ = position;
    // fieldLeft may destroy the window; then the new control is not entered, though focus_ has
    // already moved.
    if (destroyed_) return;
    if (const Control* now = control(position); now && !now->page.isButton()) controller_->fieldEntered(position);
}

// A focus the engine moved is taken once its call has returned, as a window does.
void SubFunctionPanel::settle() {
    // Each entry may raise another request, so the loop runs until none is pending or the window
    // is gone.
    while (wantFocus_ >= 0 && !destroyed_) {
        const int position = wantFocus_;
        wantFocus_ = -1;
        // Without this reset moveFocus would skip the control; a request for field 3 while 3 is
        // focused therefore fires fieldEntered for 3 again.
        if (position == focus_) focus_ = -1;  // given back: entered afresh
        moveFocus(position, FocusPlace::Field);
    }
    // Drops a request left over when the loop stopped for a destroyed window.
    wantFocus_ = -1;
}

void SubFunctionPanel::enter(int position) {
    moveFocus(position, FocusPlace::Field);
    settle();
}

void SubFunctionPanel::type(const std::string& text) {
    // Only an edit takes text; with no focus or a button focused the typing is dropped.
    if (Control* c = at(focus_); c && !c->page.isButton()) c->text = text;
}

void SubFunctionPanel::leave(FocusPlace to) {
    if (destroyed_) return;
    const int was = focus_;
    focus_ = -1;
    if (const Control* old = control(was); old && !old->page.isButton()) controller_->fieldLeft(was, old->text, to);
    settle();
}

void SubFunctionPanel::set(int position, const std::string& text) {
    enter(position);
    // The engine may have moved the focus elsewhere or closed the window during enter; then
    // nothing is typed or left.
    if (focus_ != position) return;
    type(text);
    leave();
}

void SubFunctionPanel::click(int position) {
    moveFocus(position, FocusPlace::Other);
    if (destroyed_) return;
    Control* c = at(position);
    if (!c || !c->page.isButton()) return;
    if (c->page.kind == PageControl::Kind::Check) {
        // A check toggles alone; for any other button every radio on the page is cleared except
        // the clicked one itself.
        c->checked = !c->checked;
    } else {
        for (Control& other : controls)
            if (other.page.kind == PageControl::Kind::Radio) other.checked = &other == c;
    }
    // The new check state is already in place when buttonClicked runs.
    controller_->buttonClicked(position);
    settle();
}

void SubFunctionPanel::next() {
    leave(FocusPlace::Next);
    if (destroyed_) return;
    controller_->nextPressed();
    settle();
}

void SubFunctionPanel::ok() {
    leave(FocusPlace::Ok);
    if (destroyed_) return;
    controller_->okPressed(FocusPlace::Ok);
    settle();
}

void SubFunctionPanel::exit() {
    leave(FocusPlace::Exit);
    if (destroyed_) return;
    // Unlike next and ok, no settle follows exitPressed, so a focus requested during it stays
    // pending.
    controller_->exitPressed();
}

void SubFunctionPanel::popup(SubFunction::PopupKey key) {
    if (destroyed_) return;
    controller_->popupKey(key);
    settle();
}

void SubFunctionPanel::showControls(const std::vector<PageControl>& page) {
    controls.clear();
    // Edits start empty and checks take the page's state; the old focus is dropped without a
    // fieldLeft.
    for (const PageControl& p : page) controls.push_back({p, {}, p.checked});
    focus_ = -1;
}

std::string SubFunctionPanel::fieldText(int position) const {
    const Control* c = control(position);
    return c ? c->text : std::string();
}

void SubFunctionPanel::setFieldText(int position, const std::string& text) {
    if (Control* c = at(position)) c->text = text;
}

void SubFunctionPanel::setChecked(int position, bool checked) {
    if (Control* c = at(position)) c->checked = checked;
}

// A focus on OK counts as no control focused, so the next enter reports no fieldLeft.
void SubFunctionPanel::focusOk() { focus_ = -1; }

void SubFunctionPanel::setNextButton(bool visible, const std::string& text) {
    nextVisible = visible;
    nextText = text;
}

void SubFunctionPanel::setOkButton(bool visible, const std::string& text) {
    okVisible = visible;
    okText = text;
}

PrintingPanel::PrintingPanel(ProgramHost& host, ProgramOwner* owner)
    : controller_(std::make_unique<AdminPrinting>(host, *this, owner)) {
    controller_->open();
}

PrintingPanel::~PrintingPanel() = default;

void PrintingPanel::printoutChanged(std::size_t removedFront, const std::string& appended) {
    // Drops removedFront characters from the start, then appends: "ab\r\ncd" with 4 removed and
    // "ef" appended becomes "cdef".
    printout.erase(0, std::min(removedFront, printout.size()));
    printout += appended;
}

std::string displayLines(const KeysetDisplay& display) {
    auto trim = [](std::string s) {
        // Only trailing spaces go; an all-space line becomes empty because find_last_not_of gives
        // npos and npos + 1 wraps to 0.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    return trim(display.line1()) + "\n" + trim(display.line2());
}

}  // namespace tpx::admin
