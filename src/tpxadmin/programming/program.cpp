/*
 * Runs a command-table program on the switch: builds the path of records leading to it, asks the
 * user for the values a record's prompt needs, then opens the Sub Function dialog for the
 * program's steps. In a classic file the program code and flexible key are sent, and prompt values
 * are kept in ProgramValues as pending. In a keyset-style file each path level is keyed in with
 * its flexible key and values are dialled at once. A PromptSession installs itself as the keyset's
 * programming dialog for its lifetime and puts the previous one back when it goes.
 */
#include "tpxadmin/programming/program.h"

#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "tpxadmin/programming/emulation.h"
#include "tpxadmin/programming/subfunction.h"

namespace tpx::admin {

namespace {

bool validIndex(const CommandTable& t, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < t.records.size();
}

bool isFlexKey(int key) { return key >= 1 && key <= 24; }

}  // namespace

std::vector<PathEntry> buildPathTable(const CommandTable& table, int index) {
    std::vector<PathEntry> path;
    // Records are taken in the order programPath gives; any beyond kPathLevels are dropped.
    for (int record : programPath(table, index)) {
        if (path.size() == kPathLevels) break;
        path.push_back({table.records[static_cast<std::size_t>(record)].level, record});
    }
    return path;
}

// --- prompts ---------------------------------------------------------------------------

PromptSession::PromptSession(ProgramHost& host, int record, Kind kind) : host_(host), record_(record), kind_(kind) {
    previous_ = host_.keyset().programmingDialog();
    host_.keyset().setProgrammingDialog(this);
}

PromptSession::~PromptSession() {
    // Restores only while still installed, so a later session that replaced this one is not
    // undone.
    if (host_.keyset().programmingDialog() == this) host_.keyset().setProgrammingDialog(previous_);
}

const CommandRecord& PromptSession::record() const {
    return host_.commandTable().records.at(static_cast<std::size_t>(record_));
}

std::string PromptSession::displayText() const { return host_.keyset().display().text(); }

void PromptSession::open() {
    // Keyset-style programs are reached by startProgram's path walk, so nothing is sent here.
    if (host_.commandTable().keysetStyle) return;
    const CommandRecord& r = record();
    host_.keyset().sendProgramCode(r.programText());
    if (isFlexKey(r.keyNumber)) host_.keyset().sendFlexKey(r.keyNumber);
}

void PromptSession::attach(PromptView* view) {
    view_ = view;
    if (view_) view_->setDisplay(displayText());
}

void PromptSession::displayUpdated() {
    if (!view_) return;
    view_->setDisplay(displayText());
    view_->focusFirstEdit();
}

void PromptSession::lampChanged(int index, int state) { host_.programValues().lastLamp = LampNote{index, state}; }

void PromptSession::allLampsOff() { host_.programValues().lastLamp = LampNote{-1, 0}; }

std::string formatPromptValue(const CommandRecord& r, int value) {
    char buf[300];
    // 'F' values are zero-padded to the record's width (width 4, value 7 gives "0007"); other
    // attributes print plain.
    if (r.attribute == 'F') std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(r.width), value);
    else std::snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

std::optional<std::string> userInputValue(const CommandRecord& r, const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (r.attribute == 'F') {
        // Read as a number: leading digits count, anything after them is ignored.
        const long n = std::strtol(text.c_str(), nullptr, 10);
        if (n < 0 || n > 99999999) return std::nullopt;
        return formatPromptValue(r, static_cast<int>(n));
    }
    // Other attributes keep the text as typed, but each character must be a dial key.
    for (char c : text)
        if (!dialKey(c)) return std::nullopt;
    return text;
}

bool runPrompt(ProgramHost& host, ProgramOwner& owner, int index) {
    const CommandTable& table = host.commandTable();
    if (!validIndex(table, index)) return false;
    const CommandRecord& r = table.records[static_cast<std::size_t>(index)];
    ProgramValues& values = host.programValues();
    // Cleared even for records without a prompt, so values from an earlier prompt are never
    // reused.
    values.pending1.clear();
    values.pending2.clear();
    // Only 'R' (range) and 'V' (input) records prompt; any other succeeds at once.
    if (r.control != 'R' && r.control != 'V') return true;

    const bool range = r.control == 'R';
    PromptSession prompt(host, index, range ? PromptSession::Kind::Range : PromptSession::Kind::Input);
    owner.promptOpened();
    prompt.open();
    const bool ok = range ? host.runRangeSelection(prompt) : host.runUserInput(prompt);
    if (!owner.promptClosed()) return false;  // the owner timed out meanwhile: it closes now

    KeysetEmulation& keys = host.keyset();
    // Each refusal sends TRANS/PGM to the switch and fails the run.
    auto refuse = [&] {
        keys.sendKey(kKeyTransPgm);
        return false;
    };
    if (range) {
        // Both ends must be present and within 0..9999.
        auto inRange = [](const std::optional<int>& v) { return v && *v >= 0 && *v <= 9999; };
        if (!ok || !inRange(prompt.first) || !inRange(prompt.last)) return refuse();
        const std::string first = formatPromptValue(r, *prompt.first);
        const std::string last = formatPromptValue(r, *prompt.last);
        if (table.keysetStyle) {
            keys.sendDigits(first);
            keys.sendDigits(last);
        } else {
            values.pending1 = first;
            values.pending2 = last;
        }
        return true;
    }
    if (!ok) return refuse();
    const std::optional<std::string> value = userInputValue(r, prompt.input);
    if (!value) return refuse();
    if (table.keysetStyle) keys.sendDigits(*value);
    else values.pending1 = *value;
    return true;
}

bool startProgram(ProgramHost& host, ProgramOwner& owner, int index) {
    const CommandTable& table = host.commandTable();
    if (!validIndex(table, index)) return false;
    const CommandRecord& r = table.records[static_cast<std::size_t>(index)];
    // A program can run only when the next listed record is a step; comparing index + 1 with
    // listSize keeps the lookup inside the list.
    const bool stepFollows =
        static_cast<std::size_t>(index) + 1 < table.listSize() && table.records[static_cast<std::size_t>(index) + 1].isStep();
    if (table.keysetStyle) {
        if (!stepFollows) return false;
        for (const PathEntry& p : buildPathTable(table, index)) {
            const CommandRecord& level = table.records[static_cast<std::size_t>(p.record)];
            // Each level presses its flexible key, then answers its prompt, so a three-level path
            // sends three keys with prompts in between; any failure stops the walk.
            if (isFlexKey(level.keyNumber)) host.keyset().sendFlexKey(level.keyNumber);
            if (!runPrompt(host, owner, p.record)) return false;
        }
    } else {
        // A negative program code marks a record with no program.
        if (r.programCode < 0) return false;
        if (!runPrompt(host, owner, index)) return false;
        // Checked after the prompt, so a prompt can be answered before a program with no step and
        // a kind other than 'o' is refused.
        if (!stepFollows && r.kind != 'o') return false;
    }
    SubFunctionSetup setup;
    setup.program = index;
    setup.owner = &owner;
    return host.openSubFunction(setup);
}

}  // namespace tpx::admin
