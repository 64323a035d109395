#include "tpxadmin/shell/phonebook.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/files.h"

namespace tpx::admin {

std::vector<Site> parsePhoneBook(std::string_view text) {
    std::vector<Site> sites;
    Site site;
    std::string field;
    int state = 0;
    int k = 0;
    auto complete = [&] {
        if (k == 0) site = Site{field, {}, {}};
        else if (k == 1) site.number = field;
        else {
            site.remark = field;
            sites.push_back(site);
        }
        k = (k + 1) % 3;
    };
    for (char c : text) {
        switch (state) {
            case 0: state = c == '/' ? 2 : c == '{' ? 1 : 0; break;
            case 1: state = c == '_' ? 4 : 0; break;
            case 2: state = c == '/' ? 3 : 0; break;
            case 3: state = c == '\n' ? 0 : 3; break;
            case 4: state = c == '\\' ? 5 : 0; break;
            case 5:
                if (c == '"') {
                    field.clear();
                    state = 6;
                } else {
                    state = 0;
                }
                break;
            case 6:
                if (c == '_') state = 7;
                else field.push_back(c);
                break;
            case 7:
                if (c == '\\') {
                    state = 8;
                } else {
                    field.push_back('_');
                    field.push_back(c);
                    state = 6;
                }
                break;
            case 8:
                if (c == '"') {
                    complete();
                    state = 9;
                } else {
                    field += "_\\";
                    field.push_back(c);
                    state = 6;
                }
                break;
            case 9:
                if (c == '}') {
                    state = 0;
                    k = 0;
                } else if (c == '_') {
                    state = 4;
                }
                break;
        }
    }
    return sites;
}

std::string formatPhoneBook(const std::vector<Site>& sites) {
    std::string out;
    for (const Site& s : sites)
        out += "{_\\\"" + s.name + "_\\\",_\\\"" + s.number + "_\\\",_\\\"" + s.remark + "_\\\"}\r\n";
    return out;
}

SysStatus savePhoneBook(const std::filesystem::path& path, const std::vector<Site>& sites) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return SysStatus(ENOENT, "open " + path.string());
    if (::access(path.c_str(), W_OK) != 0) return SysStatus::fromErrno("open " + path.string());
    return writeFileAtomically(path, formatPhoneBook(sites));
}

PhoneBookEditor::PhoneBookEditor(std::vector<Site>& book, Host& host) : book_(book), host_(host) {
    rebuild();
    if (!names_.empty()) select(0);
}

namespace {
// The lists sort as a list box does: without regard to case.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

void PhoneBookEditor::rebuild() {
    names_.clear();
    for (const Site& s : book_) names_.push_back(s.name);
    std::stable_sort(names_.begin(), names_.end(), lessNoCase);
}

int PhoneBookEditor::indexOf(const std::string& name) const {
    auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
}

Site* PhoneBookEditor::siteNamed(const std::string& name) {
    auto it = std::find_if(book_.begin(), book_.end(), [&](const Site& s) { return s.name == name; });
    return it == book_.end() ? nullptr : &*it;
}

void PhoneBookEditor::show(int index) {
    listSelected_ = index;
    if (index < 0 || index >= static_cast<int>(names_.size())) return;
    if (const Site* s = siteNamed(names_[static_cast<std::size_t>(index)])) {
        numberText_ = s->number;
        remarkText_ = s->remark;
        shownNumber_ = s->number;
    }
}

void PhoneBookEditor::select(int index) {
    selected_ = index;
    if (index >= 0 && index < static_cast<int>(names_.size())) nameText_ = names_[static_cast<std::size_t>(index)];
    show(index);
}

bool PhoneBookEditor::typeName(const std::string& text) {
    nameText_ = text;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = lower(text);
    selected_ = -1;  // typing leaves the drop-down list without a selection
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (lower(names_[i]).rfind(want, 0) == 0) {
            show(static_cast<int>(i));
            modified_ = false;
            return true;
        }
    }
    modified_ = true;
    return false;
}

void PhoneBookEditor::editNumber(const std::string& text) {
    numberText_ = text;
    modified_ = true;
}

void PhoneBookEditor::editRemark(const std::string& text) {
    remarkText_ = text;
    modified_ = true;
}

void PhoneBookEditor::insert() {
    const std::string name = selected_ >= 0 ? names_[static_cast<std::size_t>(selected_)] : nameText_;
    if (name.empty()) return host_.showMessage(37);
    if (siteNamed(name)) return host_.showMessage(38);
    book_.push_back({name, numberText_, remarkText_});
    rebuild();
    select(indexOf(name));
    modified_ = false;
}

void PhoneBookEditor::remove() {
    if (selected_ < 0) return;
    if (!host_.askYesNo(39)) return;
    const std::string name = names_[static_cast<std::size_t>(selected_)];
    // One site goes, even when a hand-edited file holds the name twice.
    auto it = std::find_if(book_.begin(), book_.end(), [&](const Site& s) { return s.name == name; });
    if (it != book_.end()) book_.erase(it);
    const int at = selected_;
    rebuild();
    if (names_.empty()) {
        selected_ = listSelected_ = -1;
        nameText_.clear();
        numberText_.clear();
        remarkText_.clear();
        shownNumber_.clear();
        return;
    }
    select(std::min(at, static_cast<int>(names_.size()) - 1));
}

void PhoneBookEditor::update() {
    if (selected_ < 0) return insert();
    if (Site* s = siteNamed(names_[static_cast<std::size_t>(selected_)])) {
        s->number = numberText_;
        s->remark = remarkText_;
        shownNumber_ = s->number;
    }
    modified_ = false;
}

}  // namespace tpx::admin
