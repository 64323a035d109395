/*
 * Simulates the switch's programming mode on a keyset. Key codes come in through key(), which
 * routes them to dialing, flexible keys, HOLD, UP/DOWN and the other keys, and every reaction goes
 * out through the sink as display, lamp, tone or print bytes. The menu is a tree of MenuNodes
 * built once per family: classic programs are picked by a two-digit number, Lyra menus are walked
 * by flexible keys. Inside a program, edits collect in pending_, keyed by field address, and HOLD
 * copies them into memory_ for every station of the chosen range. The program_, field_ and sub_
 * pointers into the tree mark the current position, and leaveProgram resets them together.
 */
#include "sim/keysetmenu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tpx::sim {

namespace {

// Key codes as the keyset sends them. Digit keys 1–9 are their own codes, and codes 13–36 are the
// flexible keys 1–24.
enum : std::uint8_t {
    kZero = 10,
    kStar = 11,
    kHash = 12,
    kHold = 41,
    kUp = 42,
    kRedial = 43,
    kSpeed = 48,
    kDown = 53,
    kTransPgm = 56,
};

constexpr int kPrintLineMs = 100;  // the switch's printer port runs slower than the display
// The most stations one HOLD saves or prints; a longer range stops at first + 199.
constexpr int kMaxRangeSaved = 200;

MenuField field(int key, std::string label, char type, int width = 0, int page = 0) {
    MenuField f;
    f.key = key;
    f.label = std::move(label);
    f.type = type;
    f.width = width;
    f.page = page;
    // Fields of types R, Y and L start at "0", meaning off; typed fields start empty.
    f.value = type == 'R' || type == 'Y' || type == 'L' ? "0" : "";
    return f;
}

MenuField withValue(MenuField f, std::string v) {
    f.value = std::move(v);
    return f;
}

// A prompt of 'R' asks for a range and any other nonzero prompt for one station, with `digits`
// digits per station. With `items`, fields are chosen by a two-digit item number instead of
// flexible keys.
MenuNode program(std::string title, std::vector<MenuField> fields, char prompt = 0, int digits = 0, bool items = false) {
    MenuNode n;
    n.title = std::move(title);
    n.program = true;
    n.fields = std::move(fields);
    n.prompt = prompt;
    n.promptDigits = digits;
    n.itemNumbers = items;
    return n;
}

MenuNode menu(std::string title, std::map<int, MenuNode> children) {
    MenuNode n;
    n.title = std::move(title);
    n.children = std::move(children);
    return n;
}

// The programs both families share.
MenuNode dateTime() {
    return program("SYSTEM TIME", {field(1, "YEAR", 'N', 2), field(2, "MONTH", 'N', 2), field(3, "DAY", 'N', 2),
                                   field(4, "HOUR", 'N', 2), field(5, "MINUTE", 'N', 2)});
}
MenuNode password() { return program("ADMIN PASSWORD", {field(1, "PASSWORD", 'N', 4)}); }
MenuNode dayNight() {
    return program("DAY/NIGHT MODE", {withValue(field(1, "DAY", 'R'), "1"), field(2, "NIGHT", 'R'), field(3, "AUTO", 'R')});
}
MenuNode stationName() { return program("STATION NAME", {field(1, "NAME", 'A', 12)}, 'R', 3); }
MenuNode stationCos() {
    return program("STATION COS", {field(1, "DAY COS", 'N', 1), field(2, "NIGHT COS", 'N', 1)}, 'R', 3, true);
}
MenuNode stationFeatures() {
    return program("STATION FEATURES",
                   {field(1, "DND", 'Y'), field(2, "FORWARD", 'Y'), field(3, "CAMP ON", 'Y'), field(4, "PAGING", 'Y')},
                   'V', 3);
}
MenuNode stationProfile() {
    return program("STATION PROFILE",
                   {field(1, "NAME", 'A', 12), field(2, "DAY COS", 'N', 1), withValue(field(3, "NORMAL RING", 'R'), "1"),
                    field(4, "DISTINCT RING", 'R')},
                   'V', 3);
}
MenuNode trunkType() {
    return program("TRUNK TYPE", {withValue(field(1, "LOOP START", 'R'), "1"), field(2, "GROUND START", 'R'),
                                  field(3, "DID", 'R'), field(4, "DID DIGITS", 'N', 2)},
                   'R', 2);
}
MenuNode trunkGroup() { return program("TRUNK GROUP", {field(1, "GROUP", 'N', 2)}, 'R', 2); }
MenuNode printStations() {
    MenuNode n = program("PRINT STATIONS", {withValue(field(1, "NAMES", 'R'), "1"), field(2, "FEATURES", 'R')}, 'R', 3);
    n.prints = true;
    return n;
}

// Classic programs are keyed by their two-digit number, which dial() looks up directly in
// root.children.
void buildClassic(MenuNode& root, const std::string& version) {
    std::map<int, MenuNode>& p = root.children;
    p[10] = dateTime();
    p[11] = password();
    p[12] = program("ATTENDANT", {field(1, "ATTD 1", 'N', 3), field(2, "ATTD 2", 'N', 3)});
    p[13] = dayNight();
    p[20] = stationName();
    p[21] = stationCos();
    p[22] = stationFeatures();
    p[25] = program("TOLL DENY TABLE", {field(1, "ENTRY 1", 'S', 8), field(2, "ENTRY 2", 'S', 8),
                                        field(3, "ENTRY 3", 'S', 8), field(4, "ENTRY 4", 'S', 8)},
                    0, 0, true);
    p[30] = trunkType();
    p[31] = trunkGroup();
    p[32] = program("HUNT GROUP", {field(1, "GROUP", 'N', 2), field(2, "PILOT", 'N', 4)});
    MenuField external = field(2, "EXTERNAL", 'R');
    // A field with sub fields opens a second selection when chosen; its own radio pair is chosen
    // there.
    external.sub = {withValue(field(1, "SOURCE 1", 'R'), "1"), field(2, "SOURCE 2", 'R')};
    p[35] = program("MUSIC ON HOLD", {withValue(field(1, "OFF", 'R'), "1"), external, field(3, "CHIME", 'R')});
    p[40] = program("SYS SPEED DIAL", {field(1, "NUMBER", 'S', 16), field(2, "NAME", 'A', 12)}, 'V', 3);
    p[41] = program("LCR TABLE", {field(1, "DIGITS", 'M', 8), field(2, "ROUTE", 'N', 2), field(5, "TIME BAND", 'N', 1),
                                  field(6, "TOLL CLASS", 'N', 1)});
    std::vector<MenuField> buttons;
    // 32 buttons on two pages: buttons 1–24 sit on page 0 under keys 1–24, and buttons 25–32 on
    // page 1 reuse keys 1–8.
    for (int b = 1; b <= 32; ++b)
        buttons.push_back(field(b <= 24 ? b : b - 24, "BUTTON " + std::to_string(b), 'N', 3, b <= 24 ? 0 : 1));
    p[43] = program("DSS CONSOLE", buttons);
    p[43].pages = 2;
    p[43].holdToFirstPage = true;
    p[45] = program("VERSION " + version, {});
    p[46] = program("ISDN NUMBERING", {field(1, "MSN", 'S', 12), field(2, "DDI DIGITS", 'N', 1)});
    p[46].holdLeaves = true;
    MenuNode keys = program("STATION KEYS", {}, 'V', 3);
    // Stations below 150 get the first variant's fields, and stations from 150 on get the second.
    keys.variants = {{"KEYSET", {field(1, "KEY 1", 'M', 8), field(2, "KEY 2", 'M', 8), field(3, "KEY 3", 'M', 8),
                                 field(4, "KEY 4", 'M', 8)}},
                     {"SLT", {field(1, "RING", 'N', 1), field(2, "MSG LAMP", 'Y')}}};
    p[48] = keys;
    p[50] = program("CALLER ID", {withValue(field(1, "DTMF", 'R'), "1"), field(2, "FSK", 'R')});
    p[51] = program("EMERGENCY NUMBER", {field(1, "NUMBER", 'M', 8)});
    p[55] = program("VOICE MAIL PILOT", {field(1, "PILOT", 'N', 4)});
    p[55].holdLeaves = true;
    p[90] = printStations();
}

// Lyra menus nest: each flexible-key number leads to a submenu or a program.
void buildLyra(MenuNode& root) {
    root.children[1] = menu("SYSTEM", {{1, dateTime()},
                                       {2, password()},
                                       {3, dayNight()},
                                       {4, program("ALARM STATUS", {field(1, "POWER FAIL", 'L'),
                                                                    withValue(field(2, "FAN ALARM", 'L'), "1")})}});
    root.children[2] =
        menu("STATION",
             {{1, stationName()},
              {2, stationCos()},
              {3, stationFeatures()},
              {4, menu("BUTTONS", {{1, program("FLEX BUTTONS", {field(1, "BUTTON", 'N', 2), field(2, "FUNCTION", 'M', 8)}, 'V', 3)},
                                   {2, program("DSS CONSOLE", {field(1, "CONSOLE", 'N', 2), field(2, "STATION", 'N', 3)})}})},
              {5, stationProfile()}});
    root.children[3] = menu("TRUNK", {{1, trunkType()}, {2, trunkGroup()}});
    root.children[4] =
        menu("ISDN", {{1, program("MSN TABLE", {field(1, "MSN", 'S', 12), field(2, "STATION", 'N', 3)}, 'V', 2)}});
    root.children[5] =
        menu("WIRELESS", {{1, program("HANDSET REGISTER", {field(1, "IPEI", 'S', 10), field(2, "ACCESS CODE", 'N', 4)}, 'V', 3)},
                          {2, program("BASE STATIONS", {field(1, "BASE", 'N', 2), field(2, "CHANNEL", 'N', 2)})}});
    root.children[6] = menu("REPORTS", {{1, printStations()}});
}

// A name character from a dial key and its selector (0 when there is none).
char nameCharacter(int key, int selector) {
    static const char* const kGroups[] = {"QZ.", "ABC", "DEF", "GHI", "JKL", "MNO", "PRS", "TUV", "WXY", "", " :,", "()-"};
    // With selector kZero the dial key itself is the character: key 5 gives '5', and kZero gives
    // '0'. Otherwise key 2 with selector 3 gives 'C'.
    if (selector == kZero) return key >= 1 && key <= 9 ? static_cast<char>('0' + key) : key == kZero ? '0' : 0;
    if (key < 1 || key > 12 || selector < 1 || selector > 3) return 0;
    const char* g = kGroups[key - 1];
    // Key 10 has an empty group, so every selector on it yields 0, which the caller treats as an
    // error.
    return static_cast<int>(std::char_traits<char>::length(g)) >= selector ? g[selector - 1] : 0;
}

char dialCharacter(std::uint8_t code) {
    if (code >= 1 && code <= 9) return static_cast<char>('0' + code);
    if (code == kZero) return '0';
    if (code == kStar) return '*';
    if (code == kHash) return '#';
    return 0;
}

bool typedValue(char type) { return type == 'N' || type == 'A' || type == 'S' || type == 'M'; }
bool button(char type) { return type == 'R' || type == 'Y' || type == 'L'; }

// One display line: phrase words as phrase bytes, blank runs as run bytes.
Bytes encodeLine(const std::string& text, bool literalFirst) {
    Bytes out;
    const auto& phrases = KeysetMenu::phrases();
    std::size_t i = 0;
    // With literalFirst the first character goes out raw, even when it starts a phrase word or a
    // blank run.
    if (literalFirst && !text.empty()) out.push_back(static_cast<std::uint8_t>(text[i++]));
    while (i < text.size()) {
        if (text[i] == ' ') {
            std::size_t n = 0;
            while (i + n < text.size() && text[i + n] == ' ' && n < 9) ++n;
            if (n >= 2) out.push_back(static_cast<std::uint8_t>(0x7E + n));
            else out.push_back(' ');
            i += n;
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(i, end - i);
        auto it = std::find(phrases.begin(), phrases.end(), word);
        if (it != phrases.end()) {
            // A phrase word becomes 0x88 plus its index; for example, "SAVE" at index 7 gives
            // 0x8F. Entries containing a blank, such as "CO LINE", never match here, because words
            // are cut at blanks.
            out.push_back(static_cast<std::uint8_t>(0x88 + (it - phrases.begin())));
        } else {
            for (char c : word) out.push_back(static_cast<std::uint8_t>(c));
        }
        i = end;
    }
    return out;
}

}  // namespace

// A printout on its way out, a line at a time.
struct KeysetMenu::Printout {
    std::vector<std::string> lines;
    std::size_t next = 0;
};

const std::vector<std::string>& KeysetMenu::phrases() {
    // A phrase's position gives its byte, so the order of entries must stay as it is.
    static const std::vector<std::string> kPhrases = {
        "PGM",    "STA",     "TRUNK",  "GROUP",   "SPEED", "NAME",  "ENTER",   "SAVE",       "ERROR",  "BLANK",
        "DAY",    "NIGHT",   "TIME",   "DATE",    "ON",    "OFF",   "YES",     "NO",         "CO LINE", "EXT",
        "RING",   "HUNT",    "PICKUP", "PAGE",    "DOOR",  "ALARM", "MUSIC",   "RECORD",     "TRANSFER", "FORWARD",
        "BUSY",   "NO ANS",  "DND",    "CAMP ON", "CALL BACK", "CONF", "HOLD", "PARK",       "LCR",    "TOLL",
        "CLASS",  "COS",     "TENANT", "ATTD",    "VOICE MAIL", "MODEM", "ISDN", "DIGIT",    "TIMER",  "FLEX",
        "BTN",    "KEY",     "NUM",    "SEL",     "NEXT",  "PREV",  "OK",      "INVALID",    "RANGE",  "DELETE"};
    return kPhrases;
}

KeysetMenu::KeysetMenu(EventLoop& loop, bool lyra, std::string version, Sink out)
    : loop_(loop), lyra_(lyra), version_(std::move(version)), out_(std::move(out)) {
    root_.title = "PGM MODE";
    if (lyra_) buildLyra(root_);
    else buildClassic(root_, version_);
}

KeysetMenu::~KeysetMenu() { *alive_ = false; }

void KeysetMenu::show(const std::string& l1, const std::string& l2, int valueColumn, const std::string& value) {
    // Each line is cut to 24 characters. line1_ and line2_ mirror what the display shows.
    line1_ = l1.substr(0, 24);
    line2_ = l2.substr(0, 24);
    Bytes b{0xF0, 0xCD};
    Bytes one = encodeLine(line1_, false);
    b.insert(b.end(), one.begin(), one.end());
    b.push_back(0xCF);
    b.push_back(0xD0);
    if (!line2_.empty()) {
        b.push_back(0xD1);
        b.push_back(0x19);  // line 2, column 0
        Bytes two = encodeLine(line2_, true);
        b.insert(b.end(), two.begin(), two.end());
    }
    if (valueColumn >= 0 && valueColumn < 24 && !value.empty()) {
        const std::string v = value.substr(0, static_cast<std::size_t>(24 - valueColumn));
        line2_.resize(static_cast<std::size_t>(valueColumn), ' ');
        line2_ += v;
        b.push_back(0xD1);
        b.push_back(static_cast<std::uint8_t>(0x19 + valueColumn));
        for (char c : v) b.push_back(static_cast<std::uint8_t>(c));
    }
    b.push_back(0xF1);
    out_(b);
}

void KeysetMenu::errorTone() {
    const std::uint8_t tone[] = {0xF3};
    out_(tone);
}

void KeysetMenu::beep() {
    const std::uint8_t b[] = {0xF2};
    out_(b);
}

void KeysetMenu::lamp(int index, bool on) {
    // Lamp indexes are sent plus 2, so key 1's lamp (index 0) goes out as 0xF5 0x02 on/off.
    const std::uint8_t b[] = {0xF5, static_cast<std::uint8_t>(index + 2), static_cast<std::uint8_t>(on ? 1 : 0)};
    out_(b);
}

void KeysetMenu::allLampsOff() {
    const std::uint8_t b[] = {0xF4};
    out_(b);
}

void KeysetMenu::showMenu() {
    if (!lyra_) {
        show("PGM MODE", "ENTER PGM NUM");
        return;
    }
    const MenuNode& at = path_.empty() ? root_ : *path_.back();
    show(at.title, "SEL FLEX BTN");
}

std::vector<MenuField>& KeysetMenu::fields() {
    if (!program_->variants.empty()) {
        // Before a station is chosen, and for stations below 150, the first variant is used. The
        // second is used only from 150 on, and only if it exists.
        const bool firstVariant = first_ < 0 || first_ < 150;
        return program_->variants[firstVariant || program_->variants.size() < 2 ? 0 : 1].fields;
    }
    return program_->fields;
}

std::string KeysetMenu::storedValue(const MenuField& f) const {
    // Saved values are keyed by program title, first station and field label, so programs sharing
    // a title share values. Without a station the key uses -1.
    auto it = memory_.find({program_->title, first_, f.label});
    return it == memory_.end() ? f.value : it->second;
}

std::string KeysetMenu::value(const MenuField& f) const {
    // Unsaved edits win over saved values, and saved values fall back to the field's initial
    // value.
    auto it = pending_.find(&f);
    return it == pending_.end() ? storedValue(f) : it->second;
}

// Single-page programs show every field; paged programs show only the fields of the current page.
bool KeysetMenu::onPage(const MenuField& f) const { return program_->pages <= 1 || f.page == page_; }

std::string KeysetMenu::stationLabel() const {
    if (first_ < 0) return {};
    char buf[32];
    // For example, range 5–12 gives "STA 005-012" and one station gives "STA 005". Programs with
    // variants get the variant word appended.
    std::snprintf(buf, sizeof buf, "STA %03d", first_);
    std::string s = buf;
    if (last_ > first_) {
        std::snprintf(buf, sizeof buf, "-%03d", last_);
        s += buf;
    }
    if (!program_->variants.empty()) {
        const MenuVariant& v = program_->variants[first_ < 150 || program_->variants.size() < 2 ? 0 : 1];
        s += " " + v.word;
    }
    return s;
}

void KeysetMenu::showLamps() {
    allLampsOff();
    // Lamps stay off outside a program. During a sub selection only the sub fields' buttons light.
    if (!program_) return;
    if (sub_) {
        for (const MenuField& f : sub_->sub)
            if (button(f.type) && value(f) == "1") lamp(f.key - 1, true);
        return;
    }
    for (const MenuField& f : fields())
        if (button(f.type) && onPage(f) && f.key >= 1 && f.key <= 24 && value(f) == "1") lamp(f.key - 1, true);
}

void KeysetMenu::enter() {
    active_ = true;
    path_.clear();
    leaveProgram();
    typed_.clear();
    allLampsOff();
    showMenu();
}

void KeysetMenu::leave() {
    active_ = false;
    // Leaving programming also drops any printout in progress, so later timer ticks find nothing
    // to print.
    printing_.reset();
    leaveProgram();
}

void KeysetMenu::leaveProgram() {
    program_ = nullptr;
    field_ = nullptr;
    sub_ = nullptr;
    pending_.clear();
    prompting_ = false;
    blankArmed_ = false;
    page_ = 0;
    // -1 marks that no station is chosen; storedValue, stationLabel, down and the printout rely on
    // it.
    first_ = last_ = -1;
}

void KeysetMenu::enterProgram(MenuNode& node) {
    leaveProgram();
    program_ = &node;
    typed_.clear();
    // Programs with a prompt take station digits before any field can be chosen.
    prompting_ = node.prompt != 0;
    showLamps();
    if (prompting_) show(node.title, node.prompt == 'R' ? "ENTER RANGE" : "ENTER STA NUM");
    else showProgram();
}

void KeysetMenu::showProgram() {
    std::string l2 = stationLabel();
    if (l2.empty()) {
        if (program_->pages > 1) l2 = "PAGE " + std::to_string(page_ + 1);
        else if (!fields().empty()) l2 = "SEL FLEX BTN";
    }
    show(program_->title, l2);
}

void KeysetMenu::showField() {
    if (!field_) {
        showProgram();
        return;
    }
    std::string v = value(*field_);
    if (button(field_->type)) v = v == "1" ? "ON" : "OFF";
    show(program_->title, field_->label, 14, v.empty() ? "-" : v);
}

void KeysetMenu::selectField(MenuField* f) {
    field_ = f;
    namePrefix_ = 0;
    blankArmed_ = false;
    // Typed fields restart empty when selected. The stored value stays until HOLD saves the new
    // one.
    if (typedValue(f->type)) pending_.erase(f);  // a field selected again is typed afresh
    if (f->type == 'L') {
        errorTone();  // lamps only: nothing to change here
    } else if (f->type == 'R') {
        // Choosing one R field sets it to "1" and every other R field of the page to "0" in
        // pending_. Only lamps whose state changes are sent.
        for (MenuField& other : fields()) {
            if (other.type != 'R' || !onPage(other)) continue;
            const bool on = &other == f;
            if ((value(other) == "1") != on) lamp(other.key - 1, on);
            pending_[&other] = on ? "1" : "0";
        }
    } else if (f->type == 'Y') {
        // Y fields flip on each selection: a current "1" becomes a pending "0", and the reverse.
        pending_[f] = value(*f) == "1" ? "0" : "1";
        lamp(f->key - 1, pending_[f] == "1");
    }
    // A field with sub fields waits for one of them, and flexKey routes the next flexible key to
    // chooseSub.
    if (!f->sub.empty()) {
        sub_ = f;
        showLamps();
        show(program_->title, f->label + " SEL");
        return;
    }
    showField();
}

void KeysetMenu::chooseSub(MenuField* f) {
    for (MenuField& other : sub_->sub) {
        if (other.type != 'R') continue;
        // Within the sub selection, R fields are exclusive just as on the main page.
        pending_[&other] = &other == f ? "1" : "0";
    }
    if (f->type == 'Y') pending_[f] = value(*f) == "1" ? "0" : "1";
    sub_ = nullptr;
    field_ = f;
    showLamps();
    show(program_->title, f->label, 14, "ON");
}

void KeysetMenu::flexKey(int n) {
    // Outside a program, classic keysets take no flexible keys, since programs are dialed. Lyra
    // walks the tree: a child program is entered, and a child menu is pushed on path_.
    if (!program_) {
        if (!lyra_) {
            errorTone();
            return;
        }
        MenuNode& at = path_.empty() ? root_ : *path_.back();
        auto it = at.children.find(n);
        if (it == at.children.end()) {
            errorTone();
            return;
        }
        if (it->second.program) {
            enterProgram(it->second);
        } else {
            // path_ holds pointers to map nodes. std::map does not move its elements, so they stay
            // valid while the tree is unchanged.
            path_.push_back(&it->second);
            showMenu();
        }
        return;
    }
    // Only once a dial number has been started is a flexible key appended as "F" plus its number,
    // e.g. "12" becomes "12F3". In an empty field the key selects a field instead.
    if (field_ && (field_->type == 'S' || field_->type == 'M') && pending_.count(field_) && !pending_[field_].empty()) {
        // A flexible key inside a number to dial is part of it.
        pending_[field_] += "F" + std::to_string(n);
        showField();
        return;
    }
    if (prompting_) {
        errorTone();
        return;
    }
    if (sub_) {
        for (MenuField& f : sub_->sub) {
            if (f.key == n) {
                chooseSub(&f);
                return;
            }
        }
        errorTone();
        return;
    }
    // Item-numbered programs select fields by dialed number only, so a flexible key there gives
    // the error tone.
    if (!program_->itemNumbers) {
        for (MenuField& f : fields()) {
            if (f.key == n && onPage(f)) {
                selectField(&f);
                return;
            }
        }
    }
    errorTone();
}

void KeysetMenu::dial(char digit) {
    if (!program_) {
        if (lyra_) {
            errorTone();
            return;
        }
        typed_ += digit;
        // Classic program numbers take two characters. A star or hash among them matches nothing,
        // and the menu is shown again.
        if (typed_.size() < 2) return;
        const std::string code = typed_;
        typed_.clear();
        const bool numeric = std::isdigit(static_cast<unsigned char>(code[0])) && std::isdigit(static_cast<unsigned char>(code[1]));
        auto it = numeric ? root_.children.find(std::stoi(code)) : root_.children.end();
        if (it == root_.children.end()) {
            errorTone();
            showMenu();
            return;
        }
        enterProgram(it->second);
        return;
    }
    if (prompting_) {
        if (!std::isdigit(static_cast<unsigned char>(digit))) {
            errorTone();
            return;
        }
        typed_ += digit;
        const std::size_t per = static_cast<std::size_t>(program_->promptDigits);
        // Example with 3 digits per station: a range prompt needs six digits, and "005012" gives
        // first 5 and last 12. A station prompt needs three.
        const std::size_t need = per * (program_->prompt == 'R' ? 2 : 1);
        if (typed_.size() < need) return;  // the answer shows when it is complete
        prompting_ = false;
        first_ = std::stoi(typed_.substr(0, per));
        last_ = program_->prompt == 'R' ? std::stoi(typed_.substr(per)) : first_;
        typed_.clear();
        // A reversed range, e.g. "012005", is refused and the prompt starts over.
        if (last_ < first_) {
            errorTone();
            first_ = last_ = -1;
            prompting_ = true;
            show(program_->title, "INVALID RANGE");
            return;
        }
        showLamps();
        showProgram();
        return;
    }
    if (!field_) {
        if (!program_->itemNumbers) {
            errorTone();
            return;
        }
        typed_ += digit;
        if (typed_.size() < 2) return;
        // Item numbers take two digits. A non-numeric pair gives -1, which matches no field key.
        const int item = std::isdigit(static_cast<unsigned char>(typed_[0])) && std::isdigit(static_cast<unsigned char>(typed_[1]))
                             ? std::stoi(typed_) : -1;
        typed_.clear();
        for (MenuField& f : fields()) {
            if (f.key == item) {
                selectField(&f);
                return;
            }
        }
        errorTone();
        return;
    }
    std::string& v = pending_[field_];
    switch (field_->type) {
        case 'N':
            if (!std::isdigit(static_cast<unsigned char>(digit))) {
                errorTone();
                return;
            }
            v += digit;
            // N fields keep the last `width` digits: with width 2, dialing 1, 2, 3 leaves "23".
            if (static_cast<int>(v.size()) > field_->width) v.erase(0, 1);
            break;
        case 'S': case 'M':
            // S and M fields accept * and # as well, and stop taking characters once full.
            if (static_cast<int>(v.size()) < field_->width) v += digit;
            break;
        default:
            // Other field types take no digits, and their pending entry is dropped.
            pending_.erase(field_);
            errorTone();
            return;
    }
    showField();
}

void KeysetMenu::hold() {
    if (!program_ || prompting_) {
        errorTone();
        return;
    }
    // Clearing a name that has a saved value takes two HOLDs. With the field selected and nothing
    // typed, the first HOLD arms the clear and the second saves an empty name.
    if (field_ && field_->type == 'A' && !pending_.count(field_) && !storedValue(*field_).empty()) {
        // Saving a blank over a name asks for a second HOLD.
        if (!blankArmed_) {
            blankArmed_ = true;
            show(program_->title, "HOLD TO BLANK");
            return;
        }
        pending_[field_] = "";
    }
    blankArmed_ = false;
    const int from = first_;
    // Example: range 1–500 saves stations 1–200 only. With no station chosen, first_ and last_ are
    // -1, so values are saved under station -1.
    const int to = std::min(last_, first_ + kMaxRangeSaved - 1);
    for (const auto& [f, v] : pending_) {
        for (int s = from; s <= to; ++s) {
            memory_[{program_->title, s, f->label}] = v;
            // onSaved is called once per station and field saved.
            if (onSaved) onSaved(program_->title, s, f->label, v);
        }
    }
    pending_.clear();
    ++saves_;
    beep();
    if (program_->prints) {
        // The printout: one line per station of the range.
        auto p = std::make_unique<Printout>();
        const MenuField* features = nullptr;
        for (const MenuField& f : fields())
            if (f.label == "FEATURES") features = &f;
        // The FEATURES field's saved value picks the list: "1" prints feature flags, anything else
        // names and classes.
        const bool listFeatures = features && storedValue(*features) == "1";
        p->lines.push_back(listFeatures ? "STATION FEATURES LIST" : "STATION NAME AND CLASS LIST");
        auto get = [&](const char* prog, int s, const char* label) {
            auto it = memory_.find({prog, s, label});
            return it == memory_.end() ? std::string() : it->second;
        };
        // Stations below 0 are not printed. With no station chosen, `to` is -1, so only the
        // heading and END OF LIST are printed.
        for (int s = std::max(first_, 0); s <= to; ++s) {
            char buf[96];
            if (listFeatures) {
                auto flag = [&](const char* label) { return get("STATION FEATURES", s, label) == "1" ? "ON " : "OFF"; };
                std::snprintf(buf, sizeof buf, "STA %03d  DND %s  FWD %s  CAMP %s  PAGE %s", s, flag("DND"),
                              flag("FORWARD"), flag("CAMP ON"), flag("PAGING"));
            } else {
                std::string day = get("STATION COS", s, "DAY COS"), night = get("STATION COS", s, "NIGHT COS");
                // Names are padded to 12 characters, and a missing class prints as 1.
                std::snprintf(buf, sizeof buf, "STA %03d  %-12s  COS %s/%s", s, get("STATION NAME", s, "NAME").c_str(),
                              day.empty() ? "1" : day.c_str(), night.empty() ? "1" : night.c_str());
            }
            p->lines.push_back(buf);
        }
        p->lines.push_back("END OF LIST");
        printing_ = std::move(p);
        // A new printout starts the stop-sequence count from zero.
        stopBytes_ = 0;
        show(program_->title, "PRINTING");
        printNext();
        return;
    }
    if (program_->holdLeaves) {
        leaveProgram();
        show("SAVE OK", "ENTER PGM NUM");
        return;
    }
    if (program_->holdToFirstPage && page_ != 0) {
        page_ = 0;
        field_ = nullptr;
        showLamps();
    }
    // Item-numbered programs let go of the field after saving, so the next item number can be
    // dialed.
    if (program_->itemNumbers) field_ = nullptr;  // the next item number is awaited
    show(program_->title, "SAVE OK");
}

void KeysetMenu::printNext() {
    if (!printing_) return;
    if (printing_->next >= printing_->lines.size()) {
        printing_.reset();
        if (program_) show(program_->title, "PRINT END");
        return;
    }
    // Each line ends in CR LF, and the next follows kPrintLineMs later. alive_ keeps a late timer
    // from touching a destroyed menu. After the last line, one more tick clears the printout and
    // shows PRINT END.
    const std::string line = printing_->lines[printing_->next++] + "\r\n";
    out_(asBytes(line));
    ++linesPrinted_;
    auto alive = alive_;
    loop_.postAfter(kPrintLineMs, [this, alive] {
        if (*alive) printNext();
    });
}

void KeysetMenu::stopPrinting() {
    printing_.reset();
    stopBytes_ = 0;
    if (program_) show(program_->title, "PRINT STOPPED");
}

void KeysetMenu::back() {
    // BACK unwinds one level at a time: the sub selection, then the field, then the program, then
    // one Lyra menu level.
    if (sub_) {
        sub_ = nullptr;
        showLamps();
        showField();
    } else if (field_) {
        field_ = nullptr;
        showField();
    } else if (program_) {
        leaveProgram();
        allLampsOff();
        showMenu();
    } else if (!path_.empty()) {
        path_.pop_back();
        showMenu();
    }
}

void KeysetMenu::down(int delta) {
    if (!program_ || prompting_) {
        errorTone();
        return;
    }
    // Item-numbered programs step between fields, paged programs turn pages, programs with a
    // chosen station move to another station, and the rest step fields.
    if (program_->itemNumbers) {
        stepField(delta);
        return;
    }
    if (program_->pages > 1) {
        if (delta < 0 && field_) {
            field_ = nullptr;  // UP lets go of the field first
            showProgram();
            return;
        }
        // Pages wrap around: with 2 pages, UP from page 0 goes to page 1.
        page_ = (page_ + delta + program_->pages) % program_->pages;
        field_ = nullptr;
        sub_ = nullptr;
        showLamps();
        showProgram();
        return;
    }
    if (first_ >= 0) {
        // The station after (or before) the range.
        const int next = delta > 0 ? last_ + 1 : first_ - 1;
        if (next < 0 || next > 9999) {
            errorTone();
            return;
        }
        first_ = last_ = next;
        field_ = nullptr;
        sub_ = nullptr;
        pending_.clear();
        showLamps();
        showProgram();
        return;
    }
    stepField(delta);
}

void KeysetMenu::stepField(int delta) {
    auto& list = fields();
    if (list.empty()) {
        errorTone();
        return;
    }
    // The current index comes from the field's position in the vector. Without a field, DOWN
    // starts at the first field and UP at the last, and stepping past either end gives the error
    // tone.
    int at = field_ ? static_cast<int>(field_ - list.data()) + delta : (delta > 0 ? 0 : static_cast<int>(list.size()) - 1);
    if (at < 0 || at >= static_cast<int>(list.size())) {
        errorTone();
        return;
    }
    field_ = &list[static_cast<std::size_t>(at)];
    pending_.erase(field_);
    showField();
}

void KeysetMenu::speed() {
    if (!program_) return;  // SPEED changes nothing outside a program
    // SPEED ends the entry of an S number; otherwise it jumps to the first S field on the page.
    if (field_ && field_->type == 'S') {
        showField();  // the number is complete
        return;
    }
    for (MenuField& f : fields()) {
        if (f.type == 'S' && onPage(f)) {
            selectField(&f);
            return;
        }
    }
    errorTone();
}

void KeysetMenu::key(std::uint8_t code) {
    if (!active_) return;
    if (printing_) {
        // Only 0xF2 0xF2 TRANS/PGM stops a printout; other keys wait.
        if (code == 0xF2) {
            // Counts up to two 0xF2 codes in a row. TRANS/PGM right after them stops the printout,
            // and any other key resets the count.
            stopBytes_ = std::min(stopBytes_ + 1, 2);
        } else {
            if (code == kTransPgm && stopBytes_ == 2) stopPrinting();
            stopBytes_ = 0;
        }
        return;
    }
    if (code == kHold) {
        // HOLD comes as a pair: the second of two is the same press.
        holdPair_ = !holdPair_;
        if (holdPair_) hold();
        return;
    }
    holdPair_ = false;
    // Name entry in an A field: codes 1–12 come in pairs, the first choosing a group and the
    // second a selector. For example, 2 then 3 adds 'C', and 5 then kZero adds '5'. Once
    // namePrefix_ is set, any code is taken as the selector.
    if (field_ && field_->type == 'A' && !sub_ && ((code >= 1 && code <= kHash) || namePrefix_)) {
        // Names: a dial key, then its selector.
        if (!namePrefix_) {
            namePrefix_ = code;
            return;
        }
        const char c = nameCharacter(namePrefix_, code);
        namePrefix_ = 0;
        if (!c) {
            errorTone();
            return;
        }
        std::string& v = pending_[field_];
        // Characters past the field's width are dropped without a tone.
        if (static_cast<int>(v.size()) < field_->width) v += c;
        showField();
        return;
    }
    if (const char d = dialCharacter(code)) {
        dial(d);
        return;
    }
    // Codes 13–36 become flexible keys 1–24.
    if (code >= 13 && code <= 36) {
        flexKey(code - 12);
        return;
    }
    switch (code) {
        case kTransPgm:
            // TRANS/PGM leaves any program without saving its pending edits; on Lyra it also
            // returns to the root menu.
            leaveProgram();
            if (lyra_) path_.clear();
            typed_.clear();
            allLampsOff();
            showMenu();
            return;
        case kRedial: back(); return;
        case kDown: down(1); return;
        case kUp: down(-1); return;
        case kSpeed: speed(); return;
        default: return;  // other keys change nothing in programming
    }
}

// Returns empty for a value never saved, not the field's initial value.
std::string KeysetMenu::saved(const std::string& program, int station, const std::string& label) const {
    auto it = memory_.find({program, station, label});
    return it == memory_.end() ? std::string() : it->second;
}

std::string KeysetMenu::memoryText() const {
    std::string out;
    for (const auto& [key, v] : memory_) {
        const auto& [prog, station, label] = key;
        // One line per saved value, in map order, as "program|station|label=value", with "-" for
        // station -1.
        out += prog + "|" + (station < 0 ? std::string("-") : std::to_string(station)) + "|" + label + "=" + v + "\n";
    }
    return out;
}

}  // namespace tpx::sim
