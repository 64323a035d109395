// Help on administration programming: the file's topics with their nested brackets, the
// written form, the subject search, and the dialog's keeping and saving of edited bodies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "common/files.h"
#include "testutil.h"
#include "tpxadmin/programming/help.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

using Topics = std::vector<HelpTopic>;

// Subjects sit between the "[" markers and bodies between the "{" markers, and anything outside a
// subject or body is skipped. Each case lists every topic expected, in order.
TEST(HelpFile, Reading) {
    struct Case {
        const char* name;
        std::string file;
        Topics topics;
    };
    const Case cases[] = {
        {"the written form", "_\\[One_\\]\r\n_\\{Body one\r\n_\\}\r\n\f\r\n_\\[Two_\\]\r\n_\\{\r\n_\\}\r\n\f\r\n",
         {{"One", "Body one\r\n"}, {"Two", ""}}},
        {"nested brackets stay in the body, only the outer marker ends it",
         "_\\[N_\\]_\\{See _\\[Year_\\] and _\\{a _\\{b_\\} c_\\}.\r\n_\\}tail",
         {{"N", "See _\\[Year_\\] and _\\{a _\\{b_\\} c_\\}.\r\n"}}},
        {"a CR LF right after the opening marker is dropped, a second one kept",
         "_\\[S_\\]_\\{\r\n\r\nText_\\}", {{"S", "\r\nText"}}},
        {"text between topics and between subject and body is ignored",
         "Intro\r\n_\\[A_\\] notes _\\{a_\\}junk\f_\\[B_\\]\r\n\r\n_\\{b_\\}", {{"A", "a"}, {"B", "b"}}},
        {"an underscore or _\\ in a subject is text", "_\\[a_b_\\c_\\]_\\{x_\\}", {{"a_b_\\c", "x"}}},
        {"a lone closing bracket at depth zero is text", "_\\[S_\\]_\\{a _\\] b_\\}", {{"S", "a _\\] b"}}},
        {"a body the file cuts off keeps what is there", "_\\[S_\\]_\\{unfinished", {{"S", "unfinished"}}},
        {"a subject without a body is no topic", "_\\[S_\\] nothing", {}},
        {"an empty file", "", {}},
    };
    // The whole topic list is compared, so an extra or missing topic fails as well.
    for (const Case& c : cases) EXPECT_EQ(parseHelpFile(c.file), c.topics) << c.name;
}

TEST(HelpFile, WrittenFormReadsBackTheSame) {
    // These bodies cover the edge cases of the written form: an empty body, one that starts with
    // an empty line, nested body markers, and a trailing underscore.
    const Topics topics = {{"Plain", "Line 1\r\nLine 2\r\n"},
                           {"Empty", ""},
                           {"Starts with an empty line", "\r\nafter it"},
                           {"Nested", "a _\\{b_\\} c"},
                           {"Ends in an underscore", "x_"}};
    const std::string file = writeHelpFile(topics);
    // Every topic is written as a subject line, an opening marker, the body, a closing marker,
    // then CR LF, a form feed and CR LF. An empty body still gets a CR LF after its opening
    // marker, which the reader drops.
    EXPECT_TRUE(file.starts_with("_\\[Plain_\\]\r\n_\\{Line 1\r\nLine 2\r\n_\\}\r\n\f\r\n_\\[Empty_\\]\r\n_\\{\r\n_\\}\r\n\f\r\n"));
    EXPECT_EQ(parseHelpFile(file), topics);
    // Parsing then writing gives the same bytes, so saving a file that was not edited changes
    // nothing.
    EXPECT_EQ(writeHelpFile(parseHelpFile(file)), file);
    // A body reads back only if its body markers balance. A stray closing subject marker is plain
    // text, but an early close or an unclosed open would change the topics.
    EXPECT_TRUE(helpBodyReadsBack("a _\\{b_\\} _\\] c"));
    EXPECT_FALSE(helpBodyReadsBack("ends _\\} early"));
    EXPECT_FALSE(helpBodyReadsBack("opens _\\{ and never closes"));
}

TEST(HelpFile, ShippedFilesAreInTheWrittenForm) {
    for (const char* name : {"tpxadm.hlp", "tpxadm12.hlp", "tpxadm24w.hlp"}) {
        auto data = readFile(std::filesystem::path(TPX_SOURCE_DATA_DIR) / "Help" / name);
        ASSERT_TRUE(data) << name;
        const Topics topics = parseHelpFile(*data);
        EXPECT_GE(topics.size(), 10u) << name;
        // Saving an unchanged file gives it back byte for byte.
        EXPECT_EQ(writeHelpFile(topics), *data) << name;
        for (const HelpTopic& t : topics) {
            // quotedWords returns at most two words, so a size of two means every subject carries
            // at least two quoted search words.
            EXPECT_FALSE(t.body.empty()) << name << ": " << t.subject;
            EXPECT_EQ(quotedWords(t.subject).size(), 2u) << name << ": " << t.subject;
        }
    }
}

// Every search the shipped help texts show the user must do what the text says: "typing X
// finds "SUBJECT"", "so does typing Y", "the whole word Z finds nothing", a text a sentence on
// typing offers 'for example "X"' and the cross references "see "TOPIC"" are each run through the search.
TEST(HelpFile, ShippedExamplesFindWhatTheySay) {
    for (const char* name : {"tpxadm.hlp", "tpxadm12.hlp", "tpxadm24w.hlp"}) {
        auto data = readFile(std::filesystem::path(TPX_SOURCE_DATA_DIR) / "Help" / name);
        ASSERT_TRUE(data) << name;
        const Topics topics = parseHelpFile(*data);
        // Returns the subject found for the typed text, or "(nothing)" when the search gives -1.
        // This keeps the failure message readable.
        auto subjectOf = [&](const std::string& typed) -> std::string {
            const int i = findHelpSubject(topics, typed);
            return i < 0 ? std::string("(nothing)") : topics.at(static_cast<std::size_t>(i)).subject;
        };
        int examples = 0;
        for (const HelpTopic& t : topics) {
            // Lines of a body wrap where they like: read it as one line.
            const std::string text = std::regex_replace(t.body, std::regex("\\s+"), " ");
            // Group 1 is the typed text, taken as short as possible up to " finds". Group 2 is the
            // subject the text promises. The optional group 3 is a second typed word, taken from
            // the same sentence.
            const std::regex finds("typing (.+?) finds \"([^\"]+)\"(?:[^.]*?so does typing ([^ ,]+))?");
            for (std::sregex_iterator m(text.begin(), text.end(), finds), end; m != end; ++m) {
                const std::string want = (*m)[2];
                // rfind(want, 0) == 0 checks that the subject found starts with the quoted text,
                // since the help text may quote only the beginning of a subject.
                EXPECT_EQ(subjectOf((*m)[1]).rfind(want, 0), 0u) << name << ": typing " << (*m)[1];
                if ((*m)[3].matched) EXPECT_EQ(subjectOf((*m)[3]).rfind(want, 0), 0u) << name << ": typing " << (*m)[3];
                ++examples;
            }
            const std::regex nothing("the whole word (\\S+) finds nothing");
            for (std::sregex_iterator m(text.begin(), text.end(), nothing), end; m != end; ++m) {
                EXPECT_EQ(findHelpSubject(topics, (*m)[1].str()), -1) << name << ": " << (*m)[1];
                ++examples;
            }
            // A sentence on typing that gives an example in quotation marks.
            const std::regex typeThis("[Tt]yp(?:e|ing)[^.]*for example \"([^\"]+)\"");
            for (std::sregex_iterator m(text.begin(), text.end(), typeThis), end; m != end; ++m) {
                EXPECT_GE(findHelpSubject(topics, (*m)[1].str()), 0) << name << ": for example " << (*m)[1];
                ++examples;
            }
            const std::regex see("see \"([^\"]+)\"");
            for (std::sregex_iterator m(text.begin(), text.end(), see), end; m != end; ++m) {
                EXPECT_EQ(subjectOf((*m)[1]).rfind((*m)[1].str(), 0), 0u) << name << ": see " << (*m)[1];
                ++examples;
            }
        }
        // Requiring at least five examples per file keeps the test from passing when the patterns
        // stop matching anything.
        EXPECT_GE(examples, 5) << name << ": the search examples were not found";
    }
}

TEST(HelpFile, ChosenByModel) {
    // Models 1 and 2 share the first file, model 4 has its own, and models 5 and 21 share the
    // third.
    EXPECT_EQ(helpFileName(2), ".\\Help\\tpxadm.hlp");
    EXPECT_EQ(helpFileName(1), ".\\Help\\tpxadm.hlp");
    EXPECT_EQ(helpFileName(4), ".\\Help\\tpxadm12.hlp");
    EXPECT_EQ(helpFileName(5), ".\\Help\\tpxadm24w.hlp");
    EXPECT_EQ(helpFileName(21), ".\\Help\\tpxadm24w.hlp");  // the hotel variant
}

TEST(HelpSearch, PrefixThenTheFirstTwoQuotedWords) {
    const Topics topics = {{"System Time \"CLOCK\" \"DATE\"", ""},
                           {"Station Name \"LABEL\" \"DISPLAY\" \"NICK\"", ""},
                           {"Speed \"sys\"", ""},
                           {"Odd \"QUOTE", ""}};
    struct Case {
        const char* typed;
        int found;
    };
    // Matching ignores case. The text may start the subject, or it may be a shorter start of one
    // of the first two quoted words. The empty text finds the first topic. A whole quoted word, a
    // third word, or a quote that is never closed finds nothing.
    const Case cases[] = {
        {"", 0},          {"st", 1},       {"STATION", 1},   {"sp", 2},     {"Stationx", -1},
        {"C", 0},         {"clo", 0},      {"CLOC", 0},      {"clock", -1},  // the whole word: not found
        {"Dat", 0},       {"labe", 1},     {"disp", 1},      {"nick", -1},   // a third word does not count
        {"s", 0},         {"sy", 0},       {"q", -1},        {"x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(findHelpSubject(topics, c.typed), c.found) << c.typed;
    // Only the first two quoted words are returned, even when a subject has more.
    EXPECT_EQ(quotedWords("a \"one\" b \"two\" \"three\""), (std::vector<std::string_view>{"one", "two"}));
}

// The dialog, with a window double and answers from fields.
struct HelpDouble : HelpView, HelpHost {
    void showSubjects(const std::vector<std::string>& s) override { subjects = s; }
    // When the combo flag is set, the combo box text becomes the chosen subject. Without it, the
    // text the user typed stays.
    void selectSubject(int i, bool combo) override {
        list = i;
        if (combo) comboText = subjects.at(static_cast<std::size_t>(i));
    }
    void setBody(const std::string& t) override { text = t; }
    std::string body() const override { return text; }
    void focusSave() override { saveFocused = true; }
    // Each message number asked is recorded, and the preset answer is returned.
    Answer askMessage(int n) override {
        asked.push_back(n);
        return answer;
    }
    void showFileError(const SysStatus& e) override { fileErrors.push_back(e.message()); }
    void showText(const std::string& t) override { texts.push_back(t); }

    std::vector<std::string> subjects, fileErrors, texts;
    std::vector<int> asked;
    std::string comboText, text;
    int list = -1;
    bool saveFocused = false;
    Answer answer = Answer::Yes;
};

// Three topics in the written form. The third body is the one the dialog test edits.
const char* const kFile =
    "_\\[Program 10 System Time \"CLOCK\" \"DATE\"_\\]\r\n_\\{Sets the clock.\r\nUse \"24h\".\r\n_\\}\r\n\f\r\n"
    "_\\[Program 20 Station Name \"LABEL\" \"NAME\"_\\]\r\n_\\{Names a station.\r\n_\\}\r\n\f\r\n"
    "_\\[Program 40 Speed Dial \"SPEED\" \"BIN\"_\\]\r\n_\\{Bins 200 to 299.\r\n_\\}\r\n\f\r\n";

TEST(HelpDialog, OpensSearchesKeepsEditsAndSaves) {
    TempDir dir;
    const auto file = dir.path() / "Help" / "tpxadm.hlp";
    writeText(file, kFile);
    HelpDouble d;
    // The constructor reads the file, lists the subjects and selects the first one, including its
    // combo text. It shows that body with line ends changed to LF and moves focus to Save.
    ProgrammingHelp help(d, d, file);
    ASSERT_EQ(d.subjects.size(), 3u);
    EXPECT_EQ(d.list, 0);
    EXPECT_EQ(d.comboText, "Program 10 System Time \"CLOCK\" \"DATE\"");
    EXPECT_EQ(d.text, "Sets the clock.\nUse \"24h\".\n");  // LF for the window
    EXPECT_TRUE(d.saveFocused);

    // Typing: a subject's beginning, then a quoted word; the combo box keeps what was typed.
    d.comboText = "program 2";
    // "program 2" matches the start of the second subject regardless of case, and its body is
    // shown.
    help.typed(d.comboText);
    EXPECT_EQ(d.list, 1);
    EXPECT_EQ(d.text, "Names a station.\n");
    d.comboText = "spee";
    help.typed(d.comboText);
    EXPECT_EQ(d.list, 2);
    EXPECT_EQ(d.comboText, "spee");
    // The whole quoted word finds nothing, and the selection stays where it was.
    help.typed("speed");  // the whole word finds nothing: nothing changes
    EXPECT_EQ(d.list, 2);

    // An edited body is kept when another subject is chosen, and saved with CR LF.
    d.text = "Bins 200 to 299.\nEach holds 16 digits.\n";
    // The edit is taken from the window when another subject is chosen. It is stored in the topic
    // with its line ends changed back to CR LF.
    help.bodyEdited();
    help.choose(0);
    EXPECT_EQ(d.comboText, d.subjects[0]);
    EXPECT_EQ(help.topics()[2].body, "Bins 200 to 299.\r\nEach holds 16 digits.\r\n");
    EXPECT_EQ(readText(file), kFile);  // nothing written yet

    // Save, No: the file stays.
    d.answer = Answer::No;
    // Save first asks message 32. Answering No writes nothing.
    help.save();
    EXPECT_EQ(d.asked, std::vector<int>{32});
    EXPECT_EQ(readText(file), kFile);
    // Save, Yes: the whole file in the written form; the combo box shows the subject.
    d.answer = Answer::Yes;
    help.choose(2);
    d.comboText = "sp";
    help.save();
    std::string expected = kFile;
    expected.replace(expected.find("Bins 200 to 299.\r\n"), 18, "Bins 200 to 299.\r\nEach holds 16 digits.\r\n");
    EXPECT_EQ(readText(file), expected);
    EXPECT_EQ(d.comboText, d.subjects[2]);
    // Only the help file remains in the folder, so the save leaves no temporary or backup file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);  // no leftovers

    // A body that would cut the file short is not written.
    d.text = "broken _\\} here";
    // The edited body has an unmatched closing marker. The save refuses it and shows a text naming
    // the topic, and the file keeps its last saved content.
    help.bodyEdited();
    help.save();
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_NE(d.texts[0].find("Program 40 Speed Dial"), std::string::npos);
    EXPECT_EQ(readText(file), expected);
}

TEST(HelpDialog, MissingFileGivesEmptyListsAndAFailedSaveKeepsTheFile) {
    TempDir dir;
    HelpDouble d;
    {
        // A missing file gives no subjects and no selection. Typing and choosing then do nothing.
        ProgrammingHelp help(d, d, dir.path() / "Help" / "tpxadm.hlp");
        EXPECT_TRUE(d.subjects.empty());
        EXPECT_EQ(d.list, -1);
        help.typed("x");
        help.choose(0);
        EXPECT_EQ(help.current(), -1);
        // Save has nothing it read to write: no empty file is created.
        help.save();
        EXPECT_TRUE(d.asked.empty());
        EXPECT_EQ(d.texts.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Help" / "tpxadm.hlp"));
    }
    // A file that cannot be replaced: the platform's file error, the old file intact.
    const auto file = dir.path() / "ro" / "tpxadm.hlp";
    writeText(file, kFile);
    ::chmod(file.parent_path().c_str(), 0555);
    HelpDouble e;
    ProgrammingHelp help(e, e, file);
    e.text = "changed";
    help.bodyEdited();
    help.save();
    ::chmod(file.parent_path().c_str(), 0755);
    // Permissions are restored before the checks so the temporary folder can be removed. Root
    // ignores the read-only folder, so the checks are skipped for it.
    if (::geteuid() != 0) {
        EXPECT_EQ(e.fileErrors.size(), 1u);
        EXPECT_EQ(readText(file), kFile);
    }
}

TEST(HelpDialog, AFileThatCannotBeReadIsAnErrorAndIsNeverWritten) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
        {"no read permission", [](const fs::path& p) {
             writeText(p, kFile);
             ::chmod(p.c_str(), 0200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root can read a file without read permission, so this case would not fail for root.
        if (std::string(c.name) == "no read permission" && ::geteuid() == 0) continue;  // root reads it all
        TempDir dir;
        const fs::path file = dir.path() / "tpxadm.hlp";
        c.make(file);
        // The path's type is recorded so the test can check that a save never replaces the folder
        // or the link.
        const auto before = fs::symlink_status(file).type();
        HelpDouble d;
        ProgrammingHelp help(d, d, file);
        EXPECT_TRUE(d.subjects.empty());
        ASSERT_EQ(d.fileErrors.size(), 1u);
        EXPECT_NE(d.fileErrors[0].find(file.string()), std::string::npos);
        help.save();
        EXPECT_TRUE(d.asked.empty());
        // The save does not ask. It adds a second file error instead of writing over something it
        // could not read.
        EXPECT_EQ(d.fileErrors.size(), 2u);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        ::chmod(file.c_str(), 0600);
        // Read permission is restored so the regular file can be read again and compared with what
        // was written first.
        if (fs::is_regular_file(fs::symlink_status(file))) EXPECT_EQ(readText(file), kFile);
    }
}

TEST(HelpDialog, ASiteFileInWindows1252StaysInIt) {
    TempDir dir;
    const auto file = dir.path() / "tpxadm.hlp";
    writeText(file, "_\\[Pr\xE9" "fixe_\\]\r\n_\\{Num\xE9ro\r\n_\\}\r\n\f\r\n");
    HelpDouble d;
    ProgrammingHelp help(d, d, file);
    // Bytes outside ASCII are shown in the window as UTF-8, and line ends become LF.
    EXPECT_EQ(d.subjects[0], "Pr\xC3\xA9" "fixe");
    EXPECT_EQ(d.text, "Num\xC3\xA9ro\n");
    d.text = "Num\xC3\xA9ro \xE2\x82\xAC\n";
    help.bodyEdited();
    help.save();
    // On save the UTF-8 text is turned back into single-byte Windows-1252, including a character
    // typed only in the window.
    EXPECT_EQ(readText(file), "_\\[Pr\xE9" "fixe_\\]\r\n_\\{Num\xE9ro \x80\r\n_\\}\r\n\f\r\n");
}

}  // namespace
