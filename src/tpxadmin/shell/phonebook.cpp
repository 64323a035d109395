/*
 * Reads the phone book text with a character state machine. Each completed site is recorded along
 * with its span in the text and where new sites should go. Writing copies the original text and
 * splices in only the spans whose sites changed, were removed or were added. The result is then
 * checked by parsing it again, and if that check fails the writer falls back to comment lines plus
 * freshly formatted sites. savePhoneBook writes only when the text differs. PhoneBookEditor edits
 * book_.sites in place. It keeps the names in the file's encoding and in the window's UTF-8 side
 * by side, and converts between them with toWindow and toFile.
 */
#include "tpxadmin/shell/phonebook.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/files.h"
#include "common/sitetext.h"

namespace tpx::admin {

PhoneBook readPhoneBook(std::string_view text) {
    PhoneBook book;
    book.text = std::string(text);
    // UTF-8 is chosen only when 8-bit bytes occur and form valid UTF-8; pure ASCII text counts as
    // Windows-1252.
    book.utf8 = isValidUtf8(text) &&
                std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    Site site;
    std::string field;
    int state = 0;
    int k = 0;
    std::size_t braceAt = 0;    // the "{" that opened state 1
    std::size_t openerAt = 0;   // where the field opener being read began ("{" or "_")
    std::size_t siteAt = 0;     // where the site being read began
    bool fromBrace = false;     // the opener came right after a "{"
    bool siteFromBrace = false;
    // A site just completed: its span ends at "}" (and its line end) or where the next
    // opener begins.
    bool spanOpen = false;
    std::size_t remarkEnd = 0;
    // `brace` is true only when the site was closed by "}", so a span is standalone only if it
    // both opened with "{_" and ended at "}".
    auto closeSpan = [&](std::size_t end, bool brace) {
        book.spans.push_back({siteAt, end, siteFromBrace && brace});
        spanOpen = false;
    };
    // Fields come in threes: name, number, remark. A site is pushed only when its remark
    // completes, and origin records its index among the sites read.
    auto complete = [&](std::size_t at) {
        if (k == 0) {
            site = Site{field, {}, {}};
        } else if (k == 1) {
            site.number = field;
        } else {
            site.remark = field;
            site.origin = static_cast<int>(book.sites.size());
            book.sites.push_back(site);
            spanOpen = true;
            // If no "}" follows, the span ends just after the remark's closing quote.
            remarkEnd = at + 1;
        }
        k = (k + 1) % 3;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (state) {
            case 0:
                if (c == '{') braceAt = i;
                // States: 0 is outside, 1 follows "{", 2 and 3 are the "//" comment up to "\n", 4
                // and 5 read the rest of the opener "_\\\"", 6 to 8 are inside a field, and 9 is
                // between fields.
                state = c == '/' ? 2 : c == '{' ? 1 : 0;
                break;
            case 1:
                if (c == '_') {
                    openerAt = braceAt;
                    fromBrace = true;
                }
                state = c == '_' ? 4 : 0;
                break;
            case 2: state = c == '/' ? 3 : 0; break;
            case 3: state = c == '\n' ? 0 : 3; break;
            case 4: state = c == '\\' ? 5 : 0; break;
            case 5:
                // Example: for {_\"A_\",_\"1_\",_\"r_\"} the "{" at 0 leads through "_", "\\" and
                // "\"" to state 6. The name A then ends at "_\\\"". The "," is skipped in state 9,
                // and each "_" there opens the next field.
                if (c == '"') {
                    field.clear();
                    if (k == 0) {
                        // A site's span begins at the opener of its name field, the "{" when one
                        // came just before.
                        siteAt = openerAt;
                        siteFromBrace = fromBrace;
                    }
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
                    // A "_" that is not followed by "\\" is field text, and the character after it
                    // is kept too.
                    field.push_back('_');
                    field.push_back(c);
                    state = 6;
                }
                break;
            case 8:
                if (c == '"') {
                    complete(i);
                    state = 9;
                } else {
                    // "_\\" not followed by "\"" is also field text.
                    field += "_\\";
                    field.push_back(c);
                    state = 6;
                }
                break;
            case 9:
                if (c == '}') {
                    state = 0;
                    // A "}" resets the field count, so one or two fields before it are dropped and
                    // the next name starts a new site.
                    k = 0;
                    if (spanOpen) {
                        // The site's own line end goes with it.
                        std::size_t end = i + 1;
                        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                            end += 2;
                        else if (end < text.size() && text[end] == '\n')
                            end += 1;
                        closeSpan(end, true);
                        // The line end is read in state 0, where it changes nothing.
                        i = end - 1;
                    }
                } else if (c == '_') {
                    // A "_" here with a site just completed means the next site starts without a
                    // "}". The previous span is then closed at its remark and is not standalone.
                    if (spanOpen) closeSpan(remarkEnd, false);
                    openerAt = i;
                    fromBrace = false;
                    state = 4;
                }
                break;
        }
    }
    if (spanOpen) closeSpan(remarkEnd, false);
    book.read = book.sites;
    // New sites go where the machine stands between sites: at the end when the text ends
    // there (or in a comment line), else after the last site that ends cleanly, else first.
    book.insertAtEnd = k == 0 && (state == 0 || state == 3);
    book.endInComment = state == 3;
    for (std::size_t i = book.spans.size(); i-- > 0;) {
        if (book.spans[i].standalone) {
            book.insertAfter = static_cast<int>(i);
            break;
        }
    }
    return book;
}

std::vector<Site> parsePhoneBook(std::string_view text) { return readPhoneBook(text).sites; }

namespace {

std::string formatSite(const Site& s) {
    // Fields are written verbatim with no escaping; phoneBookFieldStorable decides what may go in.
    return "{_\\\"" + s.name + "_\\\",_\\\"" + s.number + "_\\\",_\\\"" + s.remark + "_\\\"}";
}

// The text the book's sites give, and the sites in the order that text holds them.
std::string layOut(const PhoneBook& b, std::vector<Site>* order) {
    std::vector<const Site*> byOrigin(b.spans.size(), nullptr);
    std::vector<const Site*> added;
    for (const Site& s : b.sites) {
        // Each span takes the first site still carrying its origin. New sites and any later
        // duplicates of an origin are added as new sites.
        if (s.origin >= 0 && static_cast<std::size_t>(s.origin) < byOrigin.size() && !byOrigin[static_cast<std::size_t>(s.origin)])
            byOrigin[static_cast<std::size_t>(s.origin)] = &s;
        else
            added.push_back(&s);
    }
    std::string out;
    auto addNew = [&] {
        for (const Site* s : added) {
            out += formatSite(*s) + "\r\n";
            order->push_back(*s);
        }
    };
    if (!b.insertAtEnd && b.insertAfter < 0) addNew();
    std::size_t pos = 0;
    for (std::size_t i = 0; i < b.spans.size(); ++i) {
        const PhoneBook::Span& span = b.spans[i];
        // Text between spans is always kept. A span with no site left is skipped, which cuts the
        // removed site out.
        out.append(b.text, pos, span.begin - pos);
        pos = span.end;
        if (const Site* s = byOrigin[i]) {
            // Only a standalone span whose site is unchanged keeps its exact bytes.
            if (span.standalone && *s == b.read[i]) {
                out.append(b.text, span.begin, span.end - span.begin);
            } else {
                // Rewritten whole, keeping the line end it had.
                std::string_view had(b.text.data() + span.begin, span.end - span.begin);
                const std::size_t lineEnd = had.ends_with("\r\n") ? 2 : had.ends_with("\n") ? 1 : 0;
                out += formatSite(*s);
                out += had.substr(had.size() - lineEnd);
            }
            order->push_back(*s);
        }
        if (!b.insertAtEnd && static_cast<int>(i) == b.insertAfter) addNew();
    }
    out.append(b.text, pos, std::string::npos);
    if (b.insertAtEnd && !added.empty()) {
        // A CR LF is added first when the text ends in a comment or without a line end, so the
        // first added site starts a line of its own.
        if (b.endInComment || (!out.empty() && out.back() != '\n')) out += "\r\n";
        addNew();
    }
    return out;
}

}  // namespace

std::string writePhoneBook(const PhoneBook& b) {
    // The original text is returned only when the sites are the ones read, in the same order and
    // with the same texts.
    bool same = b.sites.size() == b.read.size();
    for (std::size_t i = 0; same && i < b.sites.size(); ++i)
        same = b.sites[i].origin == static_cast<int>(i) && b.sites[i] == b.read[i];
    if (same) return b.text;
    std::vector<Site> order;
    std::string out = layOut(b, &order);
    // The splice is trusted only if it parses back to the same sites in the same order; origin
    // does not count in this comparison.
    if (parsePhoneBook(out) == order) return out;
    // A file laid out so oddly that keeping its text would change how it reads: its comment
    // lines and the sites, each on a line of its own.
    std::string plain;
    std::size_t pos = 0;
    while (pos < b.text.size()) {
        std::size_t end = b.text.find('\n', pos);
        if (end == std::string::npos) break;
        // Only whole lines, those ending in "\n", that begin with "//" survive the fallback.
        if (b.text.compare(pos, 2, "//") == 0) plain.append(b.text, pos, end + 1 - pos);
        pos = end + 1;
    }
    return plain + formatPhoneBook(order);
}

bool phoneBookChanged(const PhoneBook& book) { return writePhoneBook(book) != book.text; }

std::string formatPhoneBook(const std::vector<Site>& sites) {
    std::string out;
    for (const Site& s : sites) out += formatSite(s) + "\r\n";
    return out;
}

bool phoneBookFieldStorable(std::string_view text) {
    const std::vector<Site> back = parsePhoneBook(formatSite({std::string(text), {}, {}}));
    // Writes `text` as a name, reads it back, and accepts it only if exactly one site returns with
    // the same name. A text ending in "_", for example, gets a doubled "_" in state 7 and fails.
    return back.size() == 1 && back[0].name == text;
}

SysStatus savePhoneBook(const std::filesystem::path& path, const PhoneBook& book) {
    std::error_code ec;
    // A missing file, or a path that is not a regular file, is reported as ENOENT and never
    // created.
    if (!std::filesystem::is_regular_file(path, ec)) return SysStatus(ENOENT, "open " + path.string());
    const std::string text = writePhoneBook(book);
    if (text == book.text) return {};  // unchanged: the file is not touched
    // Write access is checked before the atomic write; the old file stays whole if that write
    // fails.
    if (::access(path.c_str(), W_OK) != 0) return SysStatus::fromErrno("open " + path.string());
    return writeFileAtomically(path, text);
}

PhoneBookEditor::PhoneBookEditor(PhoneBook& book, Host& host) : book_(book), host_(host) {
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
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string PhoneBookEditor::toWindow(const std::string& fileText) const {
    // Files that are not UTF-8 are shown by converting their Windows-1252 bytes to UTF-8.
    return book_.utf8 ? fileText : windows1252ToUtf8(fileText);
}

std::optional<std::string> PhoneBookEditor::toFile(const std::string& windowText, const std::string& shown) const {
    // Returning the stored bytes when the window is unchanged means a field never changes just
    // from being shown and converted back.
    if (windowText == toWindow(shown)) return shown;  // unchanged: the file's own bytes
    bool lossless = true;
    std::string text = book_.utf8 ? windowText : utf8ToWindows1252(windowText, &lossless);
    if (!lossless) {
        host_.showText("\"" + windowText +
                       "\" holds characters the phone book file cannot hold (it is written in Windows-1252).");
        return std::nullopt;
    }
    if (!phoneBookFieldStorable(text)) {
        host_.showText("\"" + windowText +
                       "\" cannot be stored in the phone book file: a name, number or remark may not end with "
                       "\"_\" nor hold the characters _\\\".");
        return std::nullopt;
    }
    return text;
}

void PhoneBookEditor::rebuild() {
    fileNames_.clear();
    for (const Site& s : book_.sites) fileNames_.push_back(s.name);
    // The sort is stable and case-insensitive, so names equal apart from case keep their order in
    // the file. Index i in names_ and fileNames_ is the same site.
    std::stable_sort(fileNames_.begin(), fileNames_.end(), lessNoCase);
    names_.clear();
    for (const std::string& n : fileNames_) names_.push_back(toWindow(n));
}

int PhoneBookEditor::indexOf(const std::string& name) const {
    // Exact match in the file's encoding; -1 when absent.
    auto it = std::find(fileNames_.begin(), fileNames_.end(), name);
    return it == fileNames_.end() ? -1 : static_cast<int>(it - fileNames_.begin());
}

Site* PhoneBookEditor::siteNamed(const std::string& name) {
    auto it = std::find_if(book_.sites.begin(), book_.sites.end(), [&](const Site& s) { return s.name == name; });
    return it == book_.sites.end() ? nullptr : &*it;
}

void PhoneBookEditor::show(int index) {
    listSelected_ = index;
    // listSelected_ is set even when out of range, which is how callers record "no selection".
    if (index < 0 || index >= static_cast<int>(names_.size())) return;
    if (const Site* s = siteNamed(fileNames_[static_cast<std::size_t>(index)])) {
        shownNumberFile_ = s->number;
        shownRemarkFile_ = s->remark;
        numberText_ = toWindow(s->number);
        remarkText_ = toWindow(s->remark);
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
    const std::string want = lower(text);
    selected_ = -1;  // typing leaves the drop-down list without a selection
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // tolower works per byte, so only ASCII letters fold. The first name in sorted order that
        // begins with the typed text is shown.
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
    std::optional<std::string> name;
    // With an entry selected, its name already exists, so siteNamed finds it and message 38 is
    // shown.
    if (selected_ >= 0) name = fileNames_[static_cast<std::size_t>(selected_)];
    else if (nameText_.empty()) return host_.showMessage(37);
    else name = toFile(nameText_, {});
    if (!name) return;
    if (name->empty()) return host_.showMessage(37);
    if (siteNamed(*name)) return host_.showMessage(38);
    auto number = toFile(numberText_, shownNumberFile_);
    if (!number) return;
    auto remark = toFile(remarkText_, shownRemarkFile_);
    if (!remark) return;
    // origin stays -1, so layOut writes this site as an added one.
    book_.sites.push_back({*name, *number, *remark});
    rebuild();
    select(indexOf(*name));
    modified_ = false;
}

void PhoneBookEditor::remove() {
    if (selected_ < 0) return;
    if (!host_.askYesNo(39)) return;
    const std::string name = fileNames_[static_cast<std::size_t>(selected_)];
    // One site goes, even when a hand-edited file holds the name twice.
    auto it = std::find_if(book_.sites.begin(), book_.sites.end(), [&](const Site& s) { return s.name == name; });
    if (it != book_.sites.end()) book_.sites.erase(it);
    const int at = selected_;
    rebuild();
    if (names_.empty()) {
        selected_ = listSelected_ = -1;
        nameText_.clear();
        numberText_.clear();
        remarkText_.clear();
        shownNumber_.clear();
        shownNumberFile_.clear();
        shownRemarkFile_.clear();
        return;
    }
    // Keeps the same position; for example, deleting the last of three entries (at 2) selects the
    // new last entry, index 1.
    select(std::min(at, static_cast<int>(names_.size()) - 1));
}

void PhoneBookEditor::update() {
    // With no entry selected, Update acts as Insert.
    if (selected_ < 0) return insert();
    // Update changes only the number and the remark; the name and the list order stay as they are.
    Site* s = siteNamed(fileNames_[static_cast<std::size_t>(selected_)]);
    if (s) {
        auto number = toFile(numberText_, shownNumberFile_);
        if (!number) return;
        auto remark = toFile(remarkText_, shownRemarkFile_);
        if (!remark) return;
        s->number = *number;
        s->remark = *remark;
        shownNumber_ = s->number;
        shownNumberFile_ = s->number;
        shownRemarkFile_ = s->remark;
    }
    modified_ = false;
}

}  // namespace tpx::admin
