// Help on administration programming: a per-model file of topics, each a subject line and a
// body, and the dialog that lists, searches, edits and saves them.
//
// The file: "_\[" subject "_\]", then (after any characters) "_\{" body "_\}"; text between
// topics is ignored. Inside a body "_\[" and "_\{" open and "_\]" and "_\}" close nested
// brackets, which are kept as text; only a "_\}" at depth zero ends the body. A CR LF right
// after "_\{" is not part of the body. A topic is written as
//   "_\[" subject "_\]" CR LF "_\{" body "_\}" CR LF FF CR LF
// with an empty body written as CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/syserror.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/program.h"

namespace tpx::admin {

inline constexpr int kMsgSaveHelp = 32;  // save the changes to the help file? (Yes/No)

struct HelpTopic {
    std::string subject;
    std::string body;
    bool operator==(const HelpTopic&) const = default;
};

// ".\\Help\\tpxadm12.hlp" for the TPX-LYRA, ".\\Help\\tpxadm24w.hlp" for the TPX-WLYRA (office
// or hotel), ".\\Help\\tpxadm.hlp" for every other model code.
std::string_view helpFileName(int model);

std::vector<HelpTopic> parseHelpFile(std::string_view data);
std::string writeHelpFile(const std::vector<HelpTopic>& topics);
// False when `body` holds markers that would end it early or swallow the topics after it
// when the file is read again (an unmatched "_\}", or an opening marker never closed).
bool helpBodyReadsBack(std::string_view body);

// The subject the typed text finds: the first that begins with it (case aside), else the
// first with a quoted word of which every shorter beginning, but not the whole word, is
// found (case aside); -1 when none.
int findHelpSubject(const std::vector<HelpTopic>& topics, std::string_view typed);

// The window side of dialog 160. Texts reach it as UTF-8 with LF line ends.
class HelpView {
public:
    virtual ~HelpView() = default;
    // The combo box 1314 and the list 1317.
    virtual void showSubjects(const std::vector<std::string>& subjects) = 0;
    // Selects position `index` in the list and, when `combo`, in the combo box.
    virtual void selectSubject(int index, bool combo) = 0;
    // Edit 1315 (not reported back as an edit).
    virtual void setBody(const std::string& text) = 0;
    virtual std::string body() const = 0;
    virtual void focusSave() = 0;
};

class HelpHost {
public:
    virtual ~HelpHost() = default;
    virtual Answer askMessage(int n) = 0;
    virtual void showFileError(const SysStatus& error) = 0;
    virtual void showText(const std::string& text) = 0;
};

class ProgrammingHelp {
public:
    // Opening: reads `file` (missing: no topics; unreadable: no topics and the error shown),
    // shows the subjects, the first one's body and puts the focus on Save.
    ProgrammingHelp(HelpHost& host, HelpView& view, std::filesystem::path file);

    // The list or the combo box's drop-down chose position `index`.
    void choose(int index);
    // The combo box's text was edited.
    void typed(const std::string& text);
    // The body was edited by the user.
    void bodyEdited() { modified_ = true; }
    // "Save": asks message 32, then replaces the file with every topic. A file that was not
    // read at the opening is never written: Save says why instead.
    void save();

    const std::vector<HelpTopic>& topics() const { return topics_; }
    int current() const { return current_; }
    bool modified() const { return modified_; }
    const std::filesystem::path& file() const { return file_; }

private:
    void show(int index, bool combo);
    void storeBody();
    std::string toView(std::string_view bytes) const;
    std::string fromView(std::string_view text) const;

    HelpHost& host_;
    HelpView& view_;
    std::filesystem::path file_;
    std::vector<HelpTopic> topics_;
    int current_ = -1;
    bool modified_ = false;
    bool utf8_ = true;  // the file's texts are UTF-8 (else Windows-1252)
    bool read_ = false;  // the file was read at the opening
    SysStatus readError_;
};

}  // namespace tpx::admin
