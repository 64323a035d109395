#include "tpxadmin/programming/help.h"

#include "common/files.h"
#include "common/sitetext.h"

namespace tpx::admin {

namespace {

constexpr std::string_view kSubjectOpen = "_\\[";
constexpr std::string_view kSubjectClose = "_\\]";
constexpr std::string_view kBodyOpen = "_\\{";
constexpr std::string_view kBodyClose = "_\\}";
constexpr std::string_view kCrLf = "\r\n";

bool at(std::string_view data, std::size_t i, std::string_view marker) { return data.substr(i, marker.size()) == marker; }

// Where the body that starts at `from` ends (the position of its closing marker), or npos
// when the data ends first.
std::size_t bodyEnd(std::string_view data, std::size_t from) {
    int depth = 0;
    std::size_t i = from;
    while (i < data.size()) {
        if (at(data, i, kSubjectOpen) || at(data, i, kBodyOpen)) {
            ++depth;
            i += 3;
        } else if (at(data, i, kBodyClose)) {
            if (depth == 0) return i;
            --depth;
            i += 3;
        } else if (at(data, i, kSubjectClose)) {
            if (depth > 0) --depth;
            i += 3;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        const std::size_t p = text.find(from, i);
        out.append(text.substr(i, p == std::string_view::npos ? std::string_view::npos : p - i));
        if (p == std::string_view::npos) return out;
        out.append(to);
        i = p + from.size();
    }
}

}  // namespace

std::string_view helpFileName(int model) {
    // The hotel variant (bit 4) has the programs of its model, so the same help.
    switch (model & 0x0F) {
        case 4: return ".\\Help\\tpxadm12.hlp";
        case 5: return ".\\Help\\tpxadm24w.hlp";
        default: return ".\\Help\\tpxadm.hlp";
    }
}

std::vector<HelpTopic> parseHelpFile(std::string_view data) {
    std::vector<HelpTopic> topics;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = data.find(kSubjectOpen, pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = data.find(kSubjectClose, open + 3);
        if (close == std::string_view::npos) break;
        const std::size_t body = data.find(kBodyOpen, close + 3);
        if (body == std::string_view::npos) break;
        std::size_t start = body + 3;
        if (at(data, start, kCrLf)) start += 2;
        const std::size_t end = bodyEnd(data, start);
        HelpTopic t;
        t.subject = std::string(data.substr(open + 3, close - open - 3));
        // A body cut off by the end of the file keeps what is there.
        t.body = std::string(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        topics.push_back(std::move(t));
        if (end == std::string_view::npos) break;
        pos = end + 3;
    }
    return topics;
}

std::string writeHelpFile(const std::vector<HelpTopic>& topics) {
    std::string out;
    for (const HelpTopic& t : topics) {
        out += kSubjectOpen;
        out += t.subject;
        out += kSubjectClose;
        out += kCrLf;
        out += kBodyOpen;
        // A CR LF right after the marker is dropped when the file is read: an empty body, and
        // a body that itself begins with an empty line, get one in front.
        if (t.body.empty() || t.body.starts_with(kCrLf)) out += kCrLf;
        out += t.body;
        out += kBodyClose;
        out += "\r\n\f\r\n";
    }
    return out;
}

bool helpBodyReadsBack(std::string_view body) {
    const std::string framed = std::string(body) + std::string(kBodyClose);
    return bodyEnd(framed, 0) == body.size();
}

int findHelpSubject(const std::vector<HelpTopic>& topics, std::string_view typed) {
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const std::string_view s = topics[i].subject;
        if (s.size() >= typed.size() && equalNoCase(s.substr(0, typed.size()), typed)) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < topics.size(); ++i) {
        for (std::string_view word : quotedWords(topics[i].subject)) {
            // The word less its last character: every shorter beginning of the word finds
            // the subject, the whole word typed out does not.
            if (word.empty()) continue;
            const std::string_view shortened = word.substr(0, word.size() - 1);
            if (typed.size() <= shortened.size() && equalNoCase(shortened.substr(0, typed.size()), typed))
                return static_cast<int>(i);
        }
    }
    return -1;
}

// --- the dialog --------------------------------------------------------------------------

ProgrammingHelp::ProgrammingHelp(HelpHost& host, HelpView& view, std::filesystem::path file)
    : host_(host), view_(view), file_(std::move(file)) {
    SysStatus error;
    if (auto data = readFile(file_, &error)) {
        topics_ = parseHelpFile(*data);
        utf8_ = isValidUtf8(*data);
        read_ = true;
    } else if (error.code() != ENOENT) {
        // A file that is there but cannot be read is no empty help: the user is told, and
        // Save never writes over what could not be read.
        readError_ = error;
        host_.showFileError(error);
    }
    std::vector<std::string> subjects;
    for (const HelpTopic& t : topics_) subjects.push_back(toView(t.subject));
    view_.showSubjects(subjects);
    if (!topics_.empty()) show(0, true);
    else view_.setBody({});
    view_.focusSave();
}

std::string ProgrammingHelp::toView(std::string_view bytes) const {
    return replaceAll(siteTextToUtf8(bytes), kCrLf, "\n");
}

std::string ProgrammingHelp::fromView(std::string_view text) const {
    const std::string crlf = replaceAll(replaceAll(text, kCrLf, "\n"), "\n", kCrLf);
    return utf8_ ? crlf : utf8ToWindows1252(crlf);
}

void ProgrammingHelp::storeBody() {
    if (!modified_) return;
    if (current_ >= 0 && static_cast<std::size_t>(current_) < topics_.size())
        topics_[static_cast<std::size_t>(current_)].body = fromView(view_.body());
    modified_ = false;
}

void ProgrammingHelp::show(int index, bool combo) {
    storeBody();
    current_ = index;
    view_.selectSubject(index, combo);
    view_.setBody(toView(topics_[static_cast<std::size_t>(index)].body));
}

void ProgrammingHelp::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= topics_.size()) return;
    show(index, true);
}

void ProgrammingHelp::typed(const std::string& text) {
    const int found = findHelpSubject(topics_, utf8_ ? text : utf8ToWindows1252(text));
    if (found >= 0) show(found, false);
}

void ProgrammingHelp::save() {
    storeBody();
    if (!read_) {
        // Writing now would replace a file nobody has read (or create one with no topics).
        if (!readError_.ok()) host_.showFileError(readError_);
        else host_.showText("There is no help file " + file_.string() + ": there is nothing to save.");
        return;
    }
    if (host_.askMessage(kMsgSaveHelp) != Answer::Yes) return;
    for (const HelpTopic& t : topics_) {
        if (!helpBodyReadsBack(t.body)) {
            host_.showText("The contents of \"" + siteTextToUtf8(t.subject) +
                           "\" hold an unmatched _\\{ or _\\} marker, which would cut the help file "
                           "short. Remove or pair the marker, then save again.");
            return;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (SysStatus st = writeFileAtomically(file_, writeHelpFile(topics_)); !st) {
        host_.showFileError(st);
        return;
    }
    if (current_ >= 0) view_.selectSubject(current_, true);
}

}  // namespace tpx::admin
