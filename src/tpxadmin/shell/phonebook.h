// The phone book of sites (name, number, remark) and its file ".\\DATA\\Phonebk.pbk": one site
// a line, written as {_\"name_\",_\"number_\",_\"remark_\"} with CR LF; "//" starts a comment
// up to the line end. Reading is a state machine over the characters (the field number
// wraps 0, 1, 2); a site is added only when its third field completes.
//
// The file keeps what it holds besides the sites: a PhoneBook remembers the text it was read
// from and where each site stood in it, and writing it back changes only the sites that
// changed (comments, lines nobody could read and the file's own spacing stay). The file has
// one encoding: UTF-8 when it was valid UTF-8 with 8-bit characters, else Windows-1252 (a
// new file too); text typed in the dialog is stored in it. The format has no escape, so a
// field that ends with "_" or holds the closer _\" cannot be written: the dialog refuses it.
//
// PhoneBookEditor is the Phone Book dialog without its window: two sorted name lists kept in
// step (the editable drop-down list and the list box), type-ahead, Insert, Delete, Update and
// the modified flag. Edits change the phone book at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/syserror.h"

namespace tpx::admin {

struct Site {
    std::string name;
    std::string number;
    std::string remark;
    int origin = -1;  // the site's place among the sites of the file it was read from (-1: new)
    // Two sites are the same when their texts are.
    bool operator==(const Site& o) const { return name == o.name && number == o.number && remark == o.remark; }
};

inline constexpr const char* kPhoneBookFile = ".\\DATA\\Phonebk.pbk";

// The phone book and the file text it came from.
struct PhoneBook {
    std::vector<Site> sites;  // in the file's encoding
    bool utf8 = false;        // the file's encoding: UTF-8, else Windows-1252

    // Where the sites read stood in the text: [begin, end), the end after the site's "}"
    // and its line end; `standalone` when the span is one "{...}" of its own.
    struct Span {
        std::size_t begin = 0, end = 0;
        bool standalone = false;
    };
    std::string text;
    std::vector<Span> spans;
    std::vector<Site> read;
    // Where sites added go: after span `insertAfter` (-1: before everything), or at the end.
    int insertAfter = -1;
    bool insertAtEnd = true;
    bool endInComment = false;  // the text ends inside a comment line (no line end yet)
};

PhoneBook readPhoneBook(std::string_view text);
// The text of the file with the book's sites: the text read, with changed sites rewritten,
// removed ones cut out and new ones added; exactly the text read when nothing changed.
std::string writePhoneBook(const PhoneBook& book);
bool phoneBookChanged(const PhoneBook& book);

std::vector<Site> parsePhoneBook(std::string_view text);
std::string formatPhoneBook(const std::vector<Site>& sites);
// True when `text` (in the file's encoding) reads back unchanged as a field of the file.
bool phoneBookFieldStorable(std::string_view text);

// Writes the phone book into its existing file when its text changed (a missing file is not
// created: false, and nothing written). The new text replaces the old one in a single step,
// so a failed write leaves the old file whole.
SysStatus savePhoneBook(const std::filesystem::path& path, const PhoneBook& book);

class PhoneBookEditor {
public:
    // The dialog's answers to a question (message 39) and notices (37, 38, and why a text
    // cannot be stored).
    struct Host {
        virtual ~Host() = default;
        virtual void showMessage(int n) = 0;
        virtual bool askYesNo(int n) = 0;
        virtual void showText(const std::string& text) = 0;
    };

    PhoneBookEditor(PhoneBook& book, Host& host);

    // The texts below are the window's (UTF-8); the book holds the file's encoding.
    // Both lists, sorted; index i is the same site in either.
    const std::vector<std::string>& names() const { return names_; }
    // The drop-down list's selection, which Insert, Delete and Update go by: -1 once text
    // has been typed in the Name box.
    int selected() const { return selected_; }
    // The list box's selection (type-ahead moves it; -1: none).
    int listSelected() const { return listSelected_; }
    const std::string& nameText() const { return nameText_; }
    const std::string& numberText() const { return numberText_; }
    const std::string& remarkText() const { return remarkText_; }
    bool modified() const { return modified_; }
    // The number of the site last shown ("Dial").
    const std::string& dialNumber() const { return shownNumber_; }

    // A list (either one) selects entry `index`.
    void select(int index);
    // Text typed in the Name box: type-ahead. Returns true when a name begins with it: that
    // site is selected in the list box and shown, and the typed text stays in the box, all
    // of it selected.
    bool typeName(const std::string& text);
    void editNumber(const std::string& text);
    void editRemark(const std::string& text);
    void insert();
    void remove();
    void update();

private:
    void rebuild();
    void show(int index);
    int indexOf(const std::string& name) const;
    Site* siteNamed(const std::string& name);
    std::string toWindow(const std::string& fileText) const;
    // The window's text in the file's encoding: `shown` (file text) when the window still
    // shows exactly it; nullopt, said to the user, when the file cannot hold the text.
    std::optional<std::string> toFile(const std::string& windowText, const std::string& shown) const;

    PhoneBook& book_;
    Host& host_;
    std::vector<std::string> fileNames_;  // the names in the file's encoding, sorted
    std::vector<std::string> names_;      // the same, as the window shows them
    std::string shownNumberFile_, shownRemarkFile_;
    int selected_ = -1;
    int listSelected_ = -1;
    std::string nameText_, numberText_, remarkText_, shownNumber_;
    bool modified_ = false;
};

}  // namespace tpx::admin
