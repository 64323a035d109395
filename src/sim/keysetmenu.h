// The switch's programming mode as a keyset sees it: after TRANS/PGM the administration
// port takes key codes and answers with display updates, lamps and tones.
//
// Classic models (TPX300, TPX560, TPX-RVII) enter a program by its two-digit code; LYRA
// models walk a menu by flexible keys (REDIAL goes back one level). A program may first ask
// for a station range or number (dial keys). Inside it:
//   - a flexible key selects a field of the page shown (item-numbered programs: two dial
//     keys); SPEED selects the program's number field and ends a number typed into it;
//   - dial keys type the selected field's value (names as dial key + selector pairs);
//   - DOWN/UP step through the items of item-numbered programs, the pages of paged ones,
//     to the station after (before) the range otherwise (or through the fields of a plain
//     program); UP in a paged program first lets go of the field; after HOLD an
//     item-numbered program waits for the next item number;
//   - a field may lead to a sub-level whose flexible keys choose among its own buttons;
//   - HOLD saves every value typed since the last HOLD, for every station of the range;
//     saving a blank over a name takes a second HOLD; programs that print start their
//     printout instead: plain text lines until it ends or 0xF2 0xF2 TRANS/PGM stops it;
//   - TRANS/PGM drops what was not saved and leaves the program.
// Unknown keys and fields sound the error tone (0xF3); radio buttons and check boxes light
// the flexible key's lamp.
//
// Display updates: 0xF0, 0xCD line 1, 0xCF 0xD0 0xD1 <pos> line 2, 0xF1; words of the
// phrase list go out as phrase bytes (0x88 + n), blank runs as 0x80..0x87.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"

namespace tpx::sim {

struct MenuField {
    int key = 0;             // flexible key, or item number for item-numbered programs
    std::string label;
    // N number, A name, S number ended by SPEED, M key text, R radio, Y check, L a lamp
    // only (read-only)
    char type = 'N';
    int width = 2;
    int page = 0;            // paged programs: the page it is on
    std::string value;       // the switch's default
    std::vector<MenuField> sub;  // a sub-level of buttons, chosen after this field
};

struct MenuVariant {
    std::string word;        // shown after the station number ("KEYSET")
    std::vector<MenuField> fields;
};

struct MenuNode {
    std::string title;
    std::map<int, MenuNode> children;  // LYRA menus: by flexible key
    bool program = false;
    bool itemNumbers = false;          // fields selected by two-digit item number
    char prompt = 0;                   // 'R': range (2 x promptDigits), 'V': one station
    int promptDigits = 0;
    std::vector<MenuField> fields;
    int pages = 1;                     // DOWN/UP turn the pages
    bool holdToFirstPage = false;      // after HOLD the first page shows again
    bool holdLeaves = false;           // after HOLD the switch waits for a program code
    std::vector<MenuVariant> variants; // by station: below 150 the first, else the second
    bool prints = false;               // HOLD prints the stations of the range
};

class KeysetMenu {
public:
    using Sink = std::function<void(ByteView)>;
    // `lyra`: flexible-key menus instead of program codes.
    KeysetMenu(EventLoop& loop, bool lyra, std::string version, Sink out);
    ~KeysetMenu();

    // TRANS/PGM from administration: programming starts.
    void enter();
    bool active() const { return active_; }
    // Administration ends (MON, a new connection): a printout stops.
    void leave();
    // One key code while programming.
    void key(std::uint8_t code);

    // For tests: where the menu stands.
    const MenuNode* program() const { return program_; }
    const MenuField* field() const { return field_; }
    std::string line1() const { return line1_; }
    std::string line2() const { return line2_; }
    const MenuNode& root() const { return root_; }
    // HOLD presses that saved.
    int saves() const { return saves_; }
    bool printing() const { return printing_ != nullptr; }
    int linesPrinted() const { return linesPrinted_; }

    // The memory: a value saved by HOLD ("" when none was saved). `station` is -1 for
    // programs without stations.
    std::string saved(const std::string& program, int station, const std::string& label) const;
    // Every saved value, one "PROGRAM|STATION|LABEL=VALUE" line each ("-" for no station).
    std::string memoryText() const;
    // Told of every value HOLD saves, station by station (the switch keeps some values in
    // more than one place: a station's name is also in the station-name table).
    std::function<void(const std::string& program, int station, const std::string& label, const std::string& value)>
        onSaved;
    // A value that reached the switch another way (the station-name table).
    void remember(const std::string& program, int station, const std::string& label, const std::string& value) {
        memory_[{program, station, label}] = value;
    }

    // The phrase list the switch's display uses (phrase n = byte 0x88 + n).
    static const std::vector<std::string>& phrases();

private:
    struct Printout;
    void show(const std::string& l1, const std::string& l2, int valueColumn = -1, const std::string& value = {});
    void showField();
    void showProgram();
    void errorTone();
    void beep();
    void lamp(int index, bool on);
    void allLampsOff();
    void showLamps();
    void enterProgram(MenuNode& node);
    void leaveProgram();
    std::vector<MenuField>& fields();
    std::string value(const MenuField& f) const;
    std::string storedValue(const MenuField& f) const;
    bool onPage(const MenuField& f) const;
    void selectField(MenuField* f);
    void chooseSub(MenuField* f);
    void dial(char digit);
    void flexKey(int n);
    void hold();
    void back();
    void down(int delta);
    void stepField(int delta);
    void speed();
    void showMenu();
    void printNext();
    void stopPrinting();
    std::string stationLabel() const;

    EventLoop& loop_;
    bool lyra_;
    std::string version_;
    Sink out_;
    bool active_ = false;
    MenuNode root_;
    std::vector<MenuNode*> path_;              // LYRA: menus walked from the root
    MenuNode* program_ = nullptr;
    MenuField* field_ = nullptr;
    MenuField* sub_ = nullptr;                 // the field whose sub-level is open
    int page_ = 0;
    int first_ = -1, last_ = -1;               // the station range (-1: none)
    std::string typed_;       // program code, prompt or item digits being dialled
    std::map<const MenuField*, std::string> pending_;  // typed, not yet saved
    int namePrefix_ = 0;      // name entry: the dial key waiting for its selector
    bool prompting_ = false;
    bool holdPair_ = false;   // the first HOLD of a pair was taken
    bool blankArmed_ = false; // a HOLD asked to save a blank name
    std::string line1_, line2_;
    int saves_ = 0;
    // program, station, label -> value
    std::map<std::tuple<std::string, int, std::string>, std::string> memory_;
    std::unique_ptr<Printout> printing_;
    int stopBytes_ = 0;       // 0xF2 seen in a row while printing
    int linesPrinted_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::sim
