/*
 * Runs the Sub Function dialog of an administration program. It lays out the program's step
 * records as edits, radio buttons and check boxes, and turns the user's field entries, button
 * clicks and Next/OK/Exit presses into key presses sent through the host's KeysetEmulation. open()
 * must run first: it shows the first page, registers the controller as the keyset's programming
 * dialog and, for classic files, sends the pending prompt values or the program code and flexible
 * key. Later, the keyset's display, lamp and error-tone notifications update the view. The
 * handlers share the idle and click timers, the per-position cache of sent text, and the redial_,
 * depth_ and secondPage_ flags; close() or startPrinting() ends the session and tells the owner
 * how it ended.
 */
#include "tpxadmin/programming/subfunction.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "tpxadmin/programming/adminprinting.h"
#include "tpxadmin/programming/emulation.h"
#include "tpxadmin/link/commlink.h"

namespace tpx::admin {

namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
// Flexible keys are 1 to 24; a record key number outside that range (0, 255) presses no flexible
// key.
bool isFlexKey(int key) { return key >= 1 && key <= 24; }
// Step kinds X, O and D in either case end a page in layoutPage; findStep uses its own, different
// set.
bool endsPage(char kind) {
    const char k = upper(kind);
    return k == 'X' || k == 'O' || k == 'D';
}
// Control letters A, F, M, N and S in either case get an edit; R and Y get a button; anything else
// gets no control.
bool isEditControl(char control) { return std::string_view("AFMNS").find(upper(control)) != std::string_view::npos; }
bool isButtonControl(char control) { return upper(control) == 'R' || upper(control) == 'Y'; }
// A blank attribute lets okPressed treat a field step as already saved when its field was left.
bool blankAttribute(char a) { return a == ' ' || a == '_' || a == 0; }

// Column k / 12, row k mod 12; rows 22 pixels apart from y = 70, columns 305 apart.
PageControl placeControl(const CommandRecord& r, int record, int k, const KeysetDisplay* lamps) {
    PageControl c;
    c.position = k;
    c.record = record;
    c.control = r.control;
    c.width = r.width;
    c.text = r.text;
    const int column = k / 12;
    const int y = 70 + 22 * (k % 12);
    const int x0 = 2 + 305 * column;
    if (isEditControl(r.control)) {
        c.kind = PageControl::Kind::Edit;
        // Only an upper-case F gets the narrower right edge at 190; the comparison is
        // case-sensitive.
        const int x2 = (r.control == 'F' ? 190 : 290) + 310 * column;
        const int x1 = x2 - std::min(8 * static_cast<int>(r.width) + 2, 130);
        c.rect = {x1, y + 1, x2, y + 20};
        c.labelRect = {x0 + 20, y, x1 - 5, y + 21};
    } else {
        // Only an upper-case Y gives a check box; R, r and y give radio buttons.
        c.kind = r.control == 'Y' ? PageControl::Kind::Check : PageControl::Kind::Radio;
        c.rect = {x0, y, x0 + 300, y + 21};
        // A button starts checked when the keyset lamp at its position is lit; positions beyond
        // the lamp count start unchecked.
        c.checked = lamps && k < KeysetDisplay::kLamps && lamps->lamp(k) != 0;
    }
    return c;
}

// A key-text field's text as key text: commas separate groups for the eye only; a comma
// written "\\," is a character ("~").
std::string fieldKeyText(std::string_view text) {
    // Example: "12,34\\,5" becomes "1234~5".
    std::string t;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            t += '~';
            ++i;
        } else if (text[i] != ',') {
            t += text[i];
        }
    }
    return t;
}

// The number a field holds: its leading digits (blanks before them allowed). The switch
// takes digits only, so a sign or anything else never reaches it as a key.
long fieldNumber(const std::string& text) {
    // Example: "  0042x" gives 42 and "-5" gives 0. At most nine digits are read, so the value
    // always fits a 32-bit long.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long n = 0;
    for (int digits = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 9; ++i, ++digits)
        n = n * 10 + (text[i] - '0');
    return n;
}

}  // namespace

// A width of zero or less means kFieldMax. Example: width 3 allows 3 characters for N and A, and
// min(15, kFieldMax) for F, M and S.
std::size_t fieldMaxLength(char control, int width) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : SubFunction::kFieldMax;
    switch (upper(control)) {
        case 'N': case 'A': return std::min(w, SubFunction::kFieldMax);
        // A key name takes four characters for one key, and commas may group them.
        case 'F': case 'M': case 'S': return std::min(5 * w, SubFunction::kFieldMax);
        default: return SubFunction::kFieldMax;
    }
}

// The length check runs on the raw text, commas included. Partial means the text may still become
// valid, such as an empty number field or a key name being typed; No rejects it outright.
FieldFit fieldFit(char control, int width, int model, std::string_view text) {
    if (text.size() > fieldMaxLength(control, width)) return FieldFit::No;
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : SubFunction::kFieldMax;
    switch (upper(control)) {
        case 'N':
            if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return FieldFit::No;
            return text.empty() ? FieldFit::Partial : FieldFit::Fits;
        case 'A':
            for (char c : text)
                if (characterCodes(c, model).empty()) return FieldFit::No;
            return FieldFit::Fits;
        case 'F': case 'M': case 'S': {
            const std::string t = fieldKeyText(text);
            std::size_t items = 0;
            // Each keyTextItem result counts as one key; more keys than the width are rejected.
            for (std::size_t i = 0; i < t.size();) {
                Bytes codes;
                const std::size_t next = keyTextItem(t, i, model, codes);
                if (codes.empty()) {
                    // A backslash near the end may be a key name still being typed.
                    const bool unfinished = t[i] == '\\' && i + 4 > t.size();
                    return unfinished ? FieldFit::Partial : FieldFit::No;
                }
                if (++items > w) return FieldFit::No;
                i = next;
            }
            return FieldFit::Fits;
        }
        default:
            return FieldFit::Fits;
    }
}

// A human-readable hint that follows the same control letters and width as fieldMaxLength and
// fieldFit.
std::string fieldRule(char control, int width) {
    const std::string w = std::to_string(width > 0 ? width : static_cast<int>(SubFunction::kFieldMax));
    switch (upper(control)) {
        case 'N': return "up to " + w + " digits";
        case 'A': return "a name of up to " + w + " letters, digits, blanks and : , .";
        case 'F': case 'M': case 'S': return "up to " + w + " keys: digits, * #, \\PGM-style key names, \\Fnn";
        default: return "anything";
    }
}

// Position k advances for every record read, including skipped records, so a skipped record leaves
// a gap on the page. The walk stops at another program code, a page-ending kind, an empty text,
// the end of the table, or after `positions` records.
std::vector<PageControl> layoutPage(const CommandTable& table, int programCode, int start, int positions,
                                    const KeysetDisplay* lamps) {
    std::vector<PageControl> out;
    const int size = static_cast<int>(table.listSize());
    auto at = [&](int i) -> const CommandRecord& { return table.records[static_cast<std::size_t>(i)]; };
    int remembered = 0;
    for (int i = start, k = 0; k < positions && i >= 0 && i < size; ++i, ++k) {
        const CommandRecord& r = at(i);
        if (r.programCode != programCode || endsPage(r.kind) || r.text.empty()) break;
        // A key number lower than the last one (an item of another page) holds its place
        // without a control, unless it opens a sub-page.
        if (r.keyNumber < remembered && upper(r.attribute) != 'C') continue;
        // Only records that stay on this page update the remembered key number.
        remembered = r.keyNumber;
        if (isEditControl(r.control)) {
            out.push_back(placeControl(r, i, k, lamps));
        } else if (isButtonControl(r.control)) {
            out.push_back(placeControl(r, i, k, lamps));
            if (upper(r.attribute) == 'C') {
                // Pass over the button's sub-page (and the sub-pages of its last records).
                int j = i;
                for (;;) {
                    const int step = isButtonControl(at(j).control) ? at(j).width : 1;
                    if (step == 0) break;  // a sub-page without records: nothing to pass
                    j += step;
                    if (j >= size || upper(at(j).attribute) != 'C') break;
                }
                i = std::min(j, size);
            }
        }
    }
    return out;
}

// Display words are split on blanks, CR and LF (at most 20 words), and both sides are cut to nine
// characters and lowercased. Example: "Extension1" and a quoted "EXTENSIONS" both become
// "extension" and match.
bool displayMatches(std::string_view display, std::string_view recordText) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < display.size() && words.size() < 20) {
        while (i < display.size() && (display[i] == ' ' || display[i] == '\r' || display[i] == '\n')) ++i;
        std::size_t end = i;
        while (end < display.size() && display[end] != ' ' && display[end] != '\r' && display[end] != '\n') ++end;
        if (end > i) words.push_back(lower(std::string(display.substr(i, std::min<std::size_t>(end - i, 9)))));
        i = end;
    }
    std::vector<std::string> quoted;
    for (std::string_view q : quotedWords(recordText)) quoted.push_back(lower(std::string(q.substr(0, 9))));
    for (const std::string& w : words)
        for (const std::string& qw : quoted)
            if (!qw.empty() && w == qw) return true;
    return false;
}

// --- the dialog ------------------------------------------------------------------------

SubFunction::SubFunction(ProgramHost& host, SubFunctionView& view, const SubFunctionSetup& setup)
    : host_(host), view_(view), owner_(setup.owner), program_(setup.program) {}

// Clearing the shared alive flag stops a posted ISDN refresh from touching this object. close()
// and startPrinting() have already killed the timers when closed_ is set.
SubFunction::~SubFunction() {
    *alive_ = false;
    if (!closed_) {
        host_.loop().killTimer(kIdleTimer);
        host_.loop().killTimer(kClickTimer);
    }
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(nullptr);
}

// For an index out of range the function returns a static empty record, so calls such as rec(step
// + 1) or rec(step - keyNumber) never index past the table.
const CommandRecord& SubFunction::rec(int index) const {
    static const CommandRecord kNone;
    const auto& records = host_.commandTable().records;
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return kNone;
    return records[static_cast<std::size_t>(index)];
}

const CommandRecord& SubFunction::programRecord() const { return rec(program_); }

bool SubFunction::keysetStyle() const { return host_.commandTable().keysetStyle; }

void SubFunction::open() {
    const CommandRecord& p = programRecord();
    view_.setTitle(p.text);
    layout(program_ + 1, kMaxPositions);
    // The Next button shows only for program kinds d and D; layoutFirstPage restores this state.
    nextAtOpen_ = p.kind == 'd' || p.kind == 'D';
    view_.setNextButton(nextAtOpen_, "Next");
    // Kinds o, O and D hide OK, and only then does commit act on a field left toward Exit.
    if (p.kind == 'o' || p.kind == 'O' || p.kind == 'D') {
        okHidden_ = true;
        view_.setOkButton(false, "OK");
    } else {
        view_.setOkButton(true, keysetStyle() ? "Save" : "OK");
    }
    restartIdleTimer();
    // current_ -1 means no step has been chosen yet, so OK simply closes.
    current_ = -1;
    firstPageFlag_ = true;
    opened_ = true;

    KeysetEmulation& keys = host_.keyset();
    keys.setProgrammingDialog(this);
    if (owner_) owner_->programDialogOpened();
    // Classic files send the prompt answers instead of the program code, then drop them so a later
    // start cannot resend them.
    if (!keysetStyle()) {
        ProgramValues& values = host_.programValues();
        if (!values.pending1.empty()) {
            keys.sendDigits(values.pending1);
            if (!values.pending2.empty()) keys.sendDigits(values.pending2);
        } else {
            keys.sendProgramCode(p.programText());
            if (isFlexKey(p.keyNumber)) keys.sendFlexKey(p.keyNumber);
        }
        values.pending1.clear();
        values.pending2.clear();
    }
    // The refresh is posted to the event loop and replays the last lamp note; -1 means all lamps
    // off.
    if (host_.overIsdn()) {
        // Over ISDN the first display may have arrived before the dialog: show it again.
        auto alive = alive_;
        const std::optional<LampNote> lamp = host_.programValues().lastLamp;
        host_.loop().post([this, alive, lamp] {
            if (!*alive || closed_) return;
            displayUpdated();
            if (lamp) {
                if (lamp->index < 0) allLampsOff();
                else lampChanged(lamp->index, lamp->state);
            }
        });
    }
}

// The program's steps are searched for the record whose text equals a control's label. A kind x,
// X, o, O or t ends the search with -1.
int SubFunction::findStep(const std::string& text) const {
    const int size = static_cast<int>(host_.commandTable().listSize());
    for (int i = program_ + 1; i < size; ++i) {
        const char k = rec(i).kind;
        if (k == 'x' || k == 'X' || k == 'o' || k == 'O' || k == 't') return -1;
        if (rec(i).text == text) return i;
    }
    return -1;
}

const PageControl* SubFunction::controlAt(int position) const {
    for (const PageControl& c : controls_)
        if (c.position == position) return &c;
    return nullptr;
}

std::string SubFunction::labelAt(int position) const {
    const PageControl* c = controlAt(position);
    return c ? c->text : std::string();
}

int SubFunction::positionOf(const std::string& text) const {
    for (const PageControl& c : controls_)
        if (c.text == text) return c.position;
    return -1;
}

// Emptying the sent cache makes the first commit of each field on the new page count as a change.
void SubFunction::layout(int start, int positions) {
    controls_ = layoutPage(host_.commandTable(), programRecord().programCode, start, positions,
                           &host_.keyset().display());
    std::fill(sent_.begin(), sent_.end(), std::string());
    focused_ = -1;
    view_.showControls(controls_);
}

void SubFunction::layoutFirstPage() {
    layout(program_ + 1, kMaxPositions);
    secondPage_ = false;
    view_.setNextButton(nextAtOpen_, "Next");
}

// The second page starts at the program's first step of kind F. Without one it starts just past
// the steps, and layoutPage then shows nothing.
int SubFunction::secondPageStart() const {
    const int code = programRecord().programCode;
    const int size = static_cast<int>(host_.commandTable().listSize());
    int i = program_ + 1;
    for (; i < size && rec(i).isStep() && rec(i).programCode == code; ++i)
        if (rec(i).kind == 'F') return i;
    return i;
}

// Every user action calls this, so the idle timeout counts from the last action.
void SubFunction::restartIdleTimer() {
    host_.loop().setTimer(kIdleTimer, kIdleMs, [this] { onIdleTimeout(); });
}

// A click is remembered for kClickMs only, so errorTone can undo it while the switch's answer to
// it may still arrive.
void SubFunction::armClickTimer() {
    host_.loop().setTimer(kClickTimer, kClickMs, [this] {
        host_.loop().killTimer(kClickTimer);
        pendingClick_.reset();
    });
}

// While the save question is open, askSave closes the dialog on its return because it sees
// timedOut_.
void SubFunction::onIdleTimeout() {
    host_.loop().killTimer(kIdleTimer);
    if (closed_) return;
    timedOut_ = true;
    host_.showMessage(kMsgIdleTimeout);
    if (!inQuestion_) close();  // otherwise the question's return closes it
}

// Together with pressProgramKey, this brings the switch back to the program's first prompt.
void SubFunction::reenterProgram() {
    KeysetEmulation& keys = host_.keyset();
    if (keysetStyle()) {
        keys.sendKey(kKeyRedial);
    } else {
        keys.sendKey(kKeyTransPgm);
        keys.sendProgramCode(programCode());
    }
}

void SubFunction::pressProgramKey() {
    const int key = programRecord().keyNumber;
    if (isFlexKey(key)) host_.keyset().sendFlexKey(key);
}

// For key steps the flexible key is pressed; in keyset-style files a REDIAL first leaves a key
// pressed earlier, except for kind f.
void SubFunction::fieldEntered(int position) {
    if (closed_) return;
    focused_ = position;
    const int step = findStep(labelAt(position));
    restartIdleTimer();
    if (step < 0) return;
    current_ = step;
    const CommandRecord& s = rec(step);
    KeysetEmulation& keys = host_.keyset();
    switch (s.kind) {
        case 'B': case 'F': case 'T': case 'f': case 't':
            if (!isFlexKey(s.keyNumber)) break;
            if (keysetStyle() && redial_ && s.kind != 'f') keys.sendKey(kKeyRedial);
            // In D programs redial_ is set even in classic files; nextPressed then sends Up before
            // Down.
            if (programKind() == 'D') redial_ = true;
            keys.sendFlexKey(s.keyNumber);
            if (keysetStyle() && s.kind != 'f') redial_ = true;
            break;
        case 's':
            keys.sendKey(kKeySpeed);
            break;
        // Number steps move through a list. The first entry sends the key number as two digits; a
        // jump of three or more positions re-enters the program and sends them again; shorter
        // moves step with Down/Up. Example: from 2 to 4 sends two Downs, and from 2 to 6
        // re-enters.
        case 'N':
            if (s.keyNumber == 255) break;
            if (firstPageFlag_) {
                firstPageFlag_ = false;
                keys.sendTwoDigits(s.keyNumber);
            } else if (std::abs(position - lastNumberPosition_) >= 3) {
                reenterProgram();
                pressProgramKey();
                firstPageFlag_ = false;
                keys.sendTwoDigits(s.keyNumber);
            } else {
                for (int p = lastNumberPosition_; p < position; ++p) keys.sendKey(kKeyDown);
                for (int p = lastNumberPosition_; p > position; --p) keys.sendKey(kKeyUp);
            }
            lastNumberPosition_ = position;
            break;
        default:
            break;
    }
}

// Only the field that fieldEntered recorded is committed. Clearing focused_ keeps okPressed from
// committing it twice.
void SubFunction::fieldLeft(int position, const std::string& text, FocusPlace to) {
    if (closed_ || focused_ != position) return;
    focused_ = -1;
    commit(position, text, to);
}

void SubFunction::sendKeyText(const std::string& text) { host_.keyset().sendKeyTextPaced(fieldKeyText(text)); }

// inQuestion_ keeps onIdleTimeout from closing during the modal box. An Unanswered box marks the
// session abandoned, so close() sends no TRANS/PGM.
SubFunction::Question SubFunction::askSave() {
    inQuestion_ = true;
    const Answer a = host_.askMessage(kMsgSaveQuestion);
    inQuestion_ = false;
    if (closed_) return Question::Closed;
    if (a == Answer::Unanswered) abandoned_ = true;
    if (timedOut_ || abandoned_) {
        close();
        return Question::Closed;
    }
    return a == Answer::Yes ? Question::Yes : Question::No;
}

void SubFunction::commit(int position, std::string text, FocusPlace to) {
    if (timedOut_) return;
    // A field left toward Exit is ignored while OK is visible.
    if (to == FocusPlace::Exit && !okHidden_) return;
    if (text.size() > kFieldMax) text.resize(kFieldMax);
    if (position < 0 || position >= kMaxPositions) return;
    std::string& sent = sent_[static_cast<std::size_t>(position)];
    // Unchanged text sends nothing, so refocusing a field without editing it is silent.
    if (text == sent) return;
    sent = text;
    restartIdleTimer();
    const int step = findStep(labelAt(position));
    if (step < 0) return;
    const CommandRecord s = rec(step);
    KeysetEmulation& keys = host_.keyset();
    const char control = upper(s.control);
    // In classic files the step's flexible key opens an edit step before its value goes out,
    // except for step kinds N and S.
    if (isEditControl(control) && upper(s.kind) != 'N' && upper(s.kind) != 'S' && isFlexKey(s.keyNumber) &&
        !keysetStyle())
        keys.sendFlexKey(s.keyNumber);
    switch (control) {
        case 'N': {
            char digits[300];
            // Example: width 4 and text "42" send "0042"; text "abc" sends "0000".
            std::snprintf(digits, sizeof digits, "%0*ld", static_cast<int>(s.width), fieldNumber(text));
            keys.sendDigits(digits);
            break;
        }
        case 'A':
            keys.sendName(text.substr(0, s.width));
            break;
        case 'F': case 'M': case 'S':
            sendKeyText(text);
            if (control == 'S') keys.sendKey(kKeySpeed);
            break;
        default:
            break;
    }
    // The save question is asked only for lower-case n, a, m and s controls and upper-case F; the
    // test is case-sensitive.
    if (std::string_view("nams").find(s.control) != std::string_view::npos || s.control == 'F') {
        switch (askSave()) {
            case Question::Closed:
                return;
            case Question::Yes: {
                keys.sendHold();
                // An empty name under control a takes a second HOLD.
                if (s.control == 'a' && text.empty()) keys.sendHold();
                const std::string code = programCode();
                if (code == "43" && s.kind == 'F' && programKind() == 'D' && secondPage_) keys.sendKey(kKeyDown);
                if (code == "46" || code == "55") keys.sendProgramCode(code);
                if (s.kind == 'B') {
                    // Back to the key the step hangs from, so the switch shows the field again.
                    const CommandRecord& from = rec(step - s.keyNumber);
                    if (step - s.keyNumber >= 0 && isFlexKey(from.keyNumber)) keys.sendFlexKey(from.keyNumber);
                }
                redial_ = false;
                view_.focusControl(position);
                if (control == 'S' && s.kind == 'N') keys.sendTwoDigits(s.keyNumber);
                break;
            }
            case Question::No:
                // After No, the cache and the field are emptied so the next entry is sent again.
                // For N steps outside d programs, the program is re-entered and firstPageFlag_
                // makes the next number field send its digits afresh.
                sent.clear();
                view_.setFieldText(position, "");
                if (s.kind == 'N' && programKind() != 'd') {
                    reenterProgram();
                    pressProgramKey();
                    firstPageFlag_ = true;
                }
                break;
        }
        if (closed_) return;
    }
    // Upper-case C shows the next record alone as a sub-page; depth_ counts the open sub-page
    // levels.
    if (s.attribute == 'C') {
        layout(step + 1, 1);
        view_.setNextButton(false, "Next");
        view_.focusControl(0);
        if (programCode() == "32") mark32_ = true;
        ++depth_;
    }
}

// Before a Down/Up move to another list entry, every edit and its cached text is emptied.
void SubFunction::clearFields() {
    for (const PageControl& c : controls_) {
        if (c.isButton()) continue;
        sent_[static_cast<std::size_t>(c.position)].clear();
        view_.setFieldText(c.position, "");
    }
}

void SubFunction::buttonClicked(int position) {
    if (closed_) return;
    const int step = findStep(labelAt(position));
    if (step < 0) return;
    current_ = step;
    const CommandRecord s = rec(step);
    KeysetEmulation& keys = host_.keyset();
    switch (s.kind) {
        case 'n':
            clearFields();
            keys.sendKey(kKeyDown);
            view_.setChecked(position, false);
            break;
        case 'p':
            clearFields();
            keys.sendKey(kKeyUp);
            view_.setChecked(position, false);
            break;
        // REDIAL goes back to the first page and returns before a click is recorded, so an error
        // tone cannot undo it.
        case 'r':
            keys.sendKey(kKeyRedial);
            view_.setChecked(position, false);
            if (depth_ > 0) --depth_;
            layoutFirstPage();
            return;
        case 's':
            keys.sendKey(kKeySpeed);
            view_.setChecked(position, false);
            break;
        default: {
            // The first button of a list starting at key 1 is entered fresh, without REDIAL.
            const bool leaves = s.kind != 'f' && !(position == 0 && rec(step + 1).keyNumber == 1);
            if (keysetStyle() && redial_ && leaves) keys.sendKey(kKeyRedial);
            if (isFlexKey(s.keyNumber)) keys.sendFlexKey(s.keyNumber);
            if (keysetStyle() && leaves) redial_ = true;
            break;
        }
    }
    if (closed_) return;
    // errorTone unchecks this button if the switch answers with an error tone before the click
    // timer runs out.
    pendingClick_ = Click{false, position};
    restartIdleTimer();
    armClickTimer();
    if (upper(s.attribute) == 'C') {
        // The sub-page holds the button's width in records, capped at kMaxPositions.
        layout(step + 1, std::min<int>(s.width, kMaxPositions));
        view_.setNextButton(false, "Next");
        ++depth_;
    } else if (depth_ != 0 && rec(program_ + 2).attribute == 'c') {
        --depth_;
        layoutFirstPage();
    }
}

void SubFunction::nextPressed() {
    if (closed_) return;
    current_ = -1;
    KeysetEmulation& keys = host_.keyset();
    // In D programs a pending REDIAL state is undone with Up before Down moves the page.
    if (programKind() == 'D' && redial_) {
        redial_ = false;
        keys.sendKey(kKeyUp);
    }
    keys.sendKey(kKeyDown);
    if (closed_) return;
    if (!secondPage_) {
        firstPageFlag_ = false;
        secondPage_ = true;
        // The button reads Prev on the second page and stays hidden there for d programs.
        view_.setNextButton(programKind() != 'd', "Prev");
        layout(secondPageStart(), kMaxPositions);
    } else {
        firstPageFlag_ = true;
        layoutFirstPage();
    }
    // A Next click is marked so that an error tone in t programs can return to the first page.
    pendingClick_ = Click{true, -1};
    restartIdleTimer();
    armClickTimer();
}

void SubFunction::okPressed(FocusPlace focusBefore) {
    if (closed_) return;
    // The timers stop first; the paths that stay open restart the idle timer.
    host_.loop().killTimer(kIdleTimer);
    host_.loop().killTimer(kClickTimer);
    // The focus moves to OK: the field being edited is committed first.
    if (focused_ >= 0) {
        const int position = focused_;
        focused_ = -1;
        commit(position, view_.fieldText(position), FocusPlace::Ok);
        if (closed_) return;
    }
    view_.focusOk();
    if (current_ < 0) {
        close();
        return;
    }
    // After a program 32 sub-page, OK pressed while the focus was in a field only commits that
    // field.
    if (mark32_ && focusBefore != FocusPlace::Ok && focusBefore != FocusPlace::Exit && focusBefore != FocusPlace::Next) {
        restartIdleTimer();
        return;
    }
    const CommandRecord s = rec(current_);
    KeysetEmulation& keys = host_.keyset();
    // For fields of control m, n, a or s with a blank attribute, the save already happened in
    // commit.
    if (blankAttribute(s.attribute) && std::string_view("mnas").find(s.control) != std::string_view::npos) {
        // The field saved itself when it was left; program 48 takes the step's key once more.
        if (programCode() == "48" && isFlexKey(s.keyNumber)) keys.sendFlexKey(s.keyNumber);
        restartIdleTimer();
        return;
    }
    // C/c close, P hands over to printing, and W in keyset-style files saves and returns to the
    // first page; classic W just closes.
    switch (s.attribute) {
        case 'C': case 'c':
            close();
            return;
        case 'P':
            startPrinting();
            return;
        case 'W': {
            if (!keysetStyle()) {
                close();
                return;
            }
            // Saves and goes back to the first page for the next entry.
            const Question q = askSave();
            if (q == Question::Closed) return;
            if (q == Question::Yes) {
                keys.sendHold();
                if (closed_) return;
                if (depth_ > 0) --depth_;
                layoutFirstPage();
            }
            restartIdleTimer();
            return;
        }
        default:
            break;
    }
    // Keyset-style files stay open for the next entry after saving; classic files close.
    const Question q = askSave();
    if (q == Question::Closed) return;
    if (q == Question::Yes) keys.sendHold();
    if (closed_) return;
    if (keysetStyle()) restartIdleTimer();
    else close();
}

void SubFunction::exitPressed() { close(); }

void SubFunction::popupKey(PopupKey key) {
    if (closed_) return;
    KeysetEmulation& keys = host_.keyset();
    switch (key) {
        case PopupKey::TransPgm: keys.sendKey(kKeyTransPgm); break;
        case PopupKey::Speed:
            // SPEED empties the first field's text so the next commit sends it again.
            if (focused_ == 0 && !sent_[0].empty()) {
                sent_[0].clear();
                view_.setFieldText(0, "");
            }
            keys.sendKey(kKeySpeed);
            break;
        case PopupKey::Conf: keys.sendKey(kKeyConf); break;
        case PopupKey::CallBack: keys.sendKey(kKeyCallBack); break;
        case PopupKey::Dnd: keys.sendKey(kKeyDnd); break;
        case PopupKey::Hold: keys.sendHold(); break;
        case PopupKey::Redial: keys.sendKey(kKeyRedial); break;
    }
}

// Unlike close(), no TRANS/PGM goes out and the owner hears Printing; per ProgramHost, the Admin
// Printing controller becomes the programming dialog.
void SubFunction::startPrinting() {
    host_.openAdminPrinting(owner_);
    host_.keyset().sendHold();
    closed_ = true;
    host_.loop().killTimer(kIdleTimer);
    host_.loop().killTimer(kClickTimer);
    if (owner_) owner_->programDialogClosed(ProgramOwner::End::Printing);
    view_.destroyWindow();
}

void SubFunction::close() {
    // close() is idempotent. TRANS/PGM leaves programming except after a timeout or an unanswered
    // question. The owner hears TimedOut or Closed, and the window is destroyed last.
    if (closed_) return;
    closed_ = true;
    host_.loop().killTimer(kIdleTimer);
    host_.loop().killTimer(kClickTimer);
    if (!timedOut_ && !abandoned_) host_.keyset().sendKey(kKeyTransPgm);
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(nullptr);
    if (owner_) owner_->programDialogClosed(timedOut_ ? ProgramOwner::End::TimedOut : ProgramOwner::End::Closed);
    view_.destroyWindow();
}

// --- notifications -----------------------------------------------------------------------

void SubFunction::displayUpdated() {
    if (closed_) return;
    const std::string text = host_.keyset().display().text();
    view_.setDisplay(text);
    // Only the first display is checked for a program 48 variant.
    if (!firstDisplay_) return;
    firstDisplay_ = false;
    if (keysetStyle() || programCode() != "48") return;
    // Program 48 comes in variants: the display says which one the switch runs.
    const CommandTable& table = host_.commandTable();
    const int size = static_cast<int>(table.listSize());
    // The first level-2 record with program text 48 whose quoted words match the display becomes
    // the program, and the page is laid out again from it.
    for (int i = 0; i < size; ++i) {
        const CommandRecord& r = rec(i);
        if (r.level != 2 || r.programText() != "48" || !displayMatches(text, r.text)) continue;
        if (i != program_) {
            program_ = i;
            view_.setTitle(r.text);
            layout(program_ + 1, kMaxPositions);
        }
        break;
    }
}

void SubFunction::errorTone() {
    if (closed_) return;
    // For t programs an error tone after Next into the second page returns to the first page;
    // otherwise a button clicked within the click window is unchecked.
    if (programKind() == 't' && secondPage_ && pendingClick_ && pendingClick_->next) {
        firstPageFlag_ = true;
        layoutFirstPage();
        pendingClick_.reset();
        return;
    }
    if (pendingClick_ && !pendingClick_->next) {
        view_.setChecked(pendingClick_->position, false);
        pendingClick_.reset();
    }
}

void SubFunction::lampChanged(int index, int state) {
    if (closed_) return;
    const int code = programRecord().programCode;
    const int size = static_cast<int>(host_.commandTable().listSize());
    for (int i = program_ + 1; i < size && rec(i).isStep() && rec(i).programCode == code; ++i) {
        const CommandRecord& s = rec(i);
        if (s.kind == 's' || s.kind == 'n' || s.kind == 'p' || s.kind == 'r') continue;
        // Lamps count from 0 and key numbers from 1: lamp 4 belongs to the step with key 5.
        if (s.keyNumber != index + 1) continue;
        // The first such step shown as a button on this page (the second page of a long
        // program reuses the keys of the first).
        for (const PageControl& c : controls_) {
            if (c.isButton() && c.text == s.text) {
                view_.setChecked(c.position, state != 0);
                return;
            }
        }
    }
}

// Every button on the page is unchecked; edits keep their text.
void SubFunction::allLampsOff() {
    if (closed_) return;
    for (const PageControl& c : controls_)
        if (c.isButton()) view_.setChecked(c.position, false);
}

}  // namespace tpx::admin
