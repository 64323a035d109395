// The phone book of sites (name, number, remark) and its file ".\\DATA\\Phonebk.pbk": one site
// a line, written as {_\"name_\",_\"number_\",_\"remark_\"} with CR LF; "//" starts a comment
// up to the line end. Reading is a state machine over the characters (the field number
// wraps 0, 1, 2); a site is added only when its third field completes.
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
    bool operator==(const Site&) const = default;
};

inline constexpr const char* kPhoneBookFile = ".\\DATA\\Phonebk.pbk";

std::vector<Site> parsePhoneBook(std::string_view text);
std::string formatPhoneBook(const std::vector<Site>& sites);

// Writes the phone book into its existing file (a missing file is not created: false, and
// nothing written). The new text replaces the old one in a single step, so a failed write
// leaves the old file whole.
SysStatus savePhoneBook(const std::filesystem::path& path, const std::vector<Site>& sites);

class PhoneBookEditor {
public:
    // The dialog's answers to a question (message 39) and notices (37, 38).
    struct Host {
        virtual ~Host() = default;
        virtual void showMessage(int n) = 0;
        virtual bool askYesNo(int n) = 0;
    };

    PhoneBookEditor(std::vector<Site>& book, Host& host);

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

    std::vector<Site>& book_;
    Host& host_;
    std::vector<std::string> names_;
    int selected_ = -1;
    int listSelected_ = -1;
    std::string nameText_, numberText_, remarkText_, shownNumber_;
    bool modified_ = false;
};

}  // namespace tpx::admin
