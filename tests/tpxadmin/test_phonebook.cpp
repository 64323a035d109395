/*
 * Tests the phone book file, its editor, and the scanner that picks modem result codes out of
 * received text. Each site is a pair of braces holding a name, a number and a remark, and each
 * field is wrapped in underscore-backslash-quote markers. parsePhoneBook and formatPhoneBook
 * convert between text and sites. readPhoneBook keeps the original text so that writePhoneBook
 * rewrites only the lines of changed sites, and savePhoneBook uses phoneBookChanged to decide
 * whether to touch the file at all. PhoneBookEditor edits a PhoneBook in place and reports through
 * a Host that shows numbered messages, asks yes/no questions and shows text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/files.h"
#include "common/hayes.h"
#include "tpxadmin/shell/phonebook.h"
#include "testutil.h"

namespace tpx::admin {
namespace {

// A field opens with _\" and closes with _\". An underscore followed by anything other than that
// closer stays in the text, so 'A_B' and 'C_\D' survive. A brace pair that lacks its third field,
// or that is cut off at the end of the text, yields no site. The escaped \r\n in the first remark
// stays as four literal characters, because parsing does not unescape.
TEST(PhoneBookFile, ReadsSitesPastCommentsAndDropsIncompleteOnes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Site> sites;
    } cases[] = {
        {"two comments and a site",
         "// sites of the north region\r\n// kept by the service desk\r\n"
         "{_\\\"Head Office_\\\",_\\\"0301234567_\\\",_\\\"TPX560, night line\\r\\nask for Ann_\\\"}\r\n",
         {{"Head Office", "0301234567", "TPX560, night line\\r\\nask for Ann"}}},
        {"a site without its remark is dropped",
         "{_\\\"Depot_\\\",_\\\"0401_\\\"}\r\n{_\\\"Shop_\\\",_\\\"0402_\\\",_\\\"_\\\"}\r\n",
         {{"Shop", "0402", ""}}},
        {"an underscore and a letter inside a name", "{_\\\"A_B site_\\\",_\\\"1_\\\",_\\\"x_\\\"}",
         {{"A_B site", "1", "x"}}},
        {"underscore and backslash before another character",
         "{_\\\"C_\\D_\\\",_\\\"2_\\\",_\\\"y_\\\"}", {{"C_\\D", "2", "y"}}},
        {"an incomplete site at the end", "{_\\\"Last_\\\",_\\\"3_\\\",_\\\"unfinished", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePhoneBook(c.text), c.sites) << c.name;
}

// Each site goes on its own line ending in CR LF. A real line break inside a remark is copied as
// it is, and an empty number or remark still gets both of its markers.
TEST(PhoneBookFile, WritesTheExactFormAndReadsItBack) {
    const std::vector<Site> sites = {{"Head Office", "0301234567", "line 1\r\nline 2"}, {"A_b", "", ""}};
    const std::string text = formatPhoneBook(sites);
    EXPECT_EQ(text,
              "{_\\\"Head Office_\\\",_\\\"0301234567_\\\",_\\\"line 1\r\nline 2_\\\"}\r\n"
              "{_\\\"A_b_\\\",_\\\"_\\\",_\\\"_\\\"}\r\n");
    EXPECT_EQ(parsePhoneBook(text), sites);
}

// Saving into a missing file fails and creates nothing. The inode compared before and after the
// unchanged save shows that the file was left in place rather than replaced. The changed number
// then rewrites only that site's line and keeps the comment above it.
TEST(PhoneBookFile, SavesOnlyIntoAFileThatExistsAndOnlyWhenChanged) {
    TempDir dir;
    const auto path = dir.path() / "Phonebk.pbk";
    PhoneBook book = readPhoneBook("");
    book.sites.push_back({"a", "1", "r"});
    EXPECT_FALSE(savePhoneBook(path, book).ok());
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string old = "// old comment\r\n{_\\\"x_\\\",_\\\"9_\\\",_\\\"_\\\"}\r\n";
    writeText(path, old);
    book = readPhoneBook(old);
    struct stat before {};
    ::stat(path.c_str(), &before);
    ASSERT_TRUE(savePhoneBook(path, book).ok());  // unchanged: the file is not even replaced
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    book.sites[0].number = "1";
    ASSERT_TRUE(savePhoneBook(path, book).ok());
    EXPECT_EQ(readText(path), "// old comment\r\n{_\\\"x_\\\",_\\\"1_\\\",_\\\"_\\\"}\r\n");
}

// Comments, unparsed lines, leading blanks and trailing words are copied untouched. A removed site
// takes its line and its CR LF with it. A new site is written after a trailing comment, with a CR
// LF added first when the text ended without one. When the text ends in an unfinished site, the
// new site goes ahead of it.
TEST(PhoneBookFile, WritingBackKeepsCommentsUnreadLinesAndLayout) {
    const std::string a = "{_\\\"A_\\\",_\\\"1_\\\",_\\\"a_\\\"}";
    const std::string b = "{_\\\"B_\\\",_\\\"2_\\\",_\\\"b_\\\"}";
    struct Case {
        const char* name;
        std::string text;
        void (*edit)(std::vector<Site>&);
        std::string expected;
    } cases[] = {
        {"nothing changed, odd layout and all", "// c\r\n  " + a + "  trailing words\n{_\\\"broken\r\n", nullptr,
         "// c\r\n  " + a + "  trailing words\n{_\\\"broken\r\n"},
        {"a changed number keeps the comment and the unread line",
         "// head\r\n" + a + "\r\nnot a site\r\n" + b + "\r\n",
         [](std::vector<Site>& s) { s[1].number = "22"; },
         "// head\r\n" + a + "\r\nnot a site\r\n{_\\\"B_\\\",_\\\"22_\\\",_\\\"b_\\\"}\r\n"},
        {"a removed site takes its line with it", "// head\r\n" + a + "\r\n// middle\r\n" + b + "\r\n",
         [](std::vector<Site>& s) { s.erase(s.begin()); }, "// head\r\n// middle\r\n" + b + "\r\n"},
        {"a new site after a last comment without line end", a + "\r\n// end",
         [](std::vector<Site>& s) { s.push_back({"C", "3", ""}); },
         a + "\r\n// end\r\n{_\\\"C_\\\",_\\\"3_\\\",_\\\"_\\\"}\r\n"},
        {"a new site before an unfinished one at the end", a + "\r\n{_\\\"half_\\\",_\\\"4",
         [](std::vector<Site>& s) { s.push_back({"C", "3", ""}); },
         a + "\r\n{_\\\"C_\\\",_\\\"3_\\\",_\\\"_\\\"}\r\n{_\\\"half_\\\",_\\\"4"},
        {"two sites in one pair of braces, the first changed",
         "{_\\\"A_\\\",_\\\"1_\\\",_\\\"a_\\\",_\\\"B_\\\",_\\\"2_\\\",_\\\"b_\\\"}\r\n",
         [](std::vector<Site>& s) { s[0].remark = "x"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneBook book = readPhoneBook(c.text);
        // Applying the same edit to a copy gives the sites that the written text must parse back
        // to.
        std::vector<Site> want = book.sites;
        if (c.edit) c.edit(book.sites);
        if (c.edit) c.edit(want);
        const std::string out = writePhoneBook(book);
        // The two-sites-in-one-brace case has no fixed layout to compare, so only its read-back
        // and its changed flag are checked.
        if (!c.expected.empty()) {
            EXPECT_EQ(out, c.expected);
        }
        EXPECT_EQ(phoneBookChanged(book), c.edit != nullptr);
        EXPECT_EQ(parsePhoneBook(out), want);  // whatever the layout, it reads back the same
    }
}

// Records each message number shown or asked and each text shown. askYesNo answers with yes, which
// a test can switch off to refuse a deletion.
struct EditorHost : PhoneBookEditor::Host {
    void showMessage(int n) override { shown.push_back(n); }
    bool askYesNo(int n) override {
        asked.push_back(n);
        return yes;
    }
    void showText(const std::string& t) override { texts.push_back(t); }
    std::vector<int> shown, asked;
    std::vector<std::string> texts;
    bool yes = true;
};

// Going through formatPhoneBook gives the book original text, as if it had been read from a file,
// so write-back works on it.
PhoneBook bookOf(std::vector<Site> sites) {
    PhoneBook b = readPhoneBook(formatPhoneBook(sites));
    return b;
}

// The editor's lists are sorted by name, while the book keeps file order and new sites are
// appended at its end.
TEST(PhoneBookEditor, KeepsBothListsSortedAndInStep) {
    PhoneBook pb = bookOf({{"Zeta", "9", "z"}, {"Alpha", "1", "a"}, {"Mid", "5", "m"}});
    std::vector<Site>& book = pb.sites;
    EditorHost host;
    PhoneBookEditor e(pb, host);
    EXPECT_EQ(e.names(), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(e.selected(), 0);
    EXPECT_EQ(e.numberText(), "1");

    // Type-ahead without regard to case finds the site in the list box; the drop-down list
    // has no selection once text is typed; no match sets the modified flag.
    EXPECT_TRUE(e.typeName("ze"));
    EXPECT_EQ(e.listSelected(), 2);
    EXPECT_EQ(e.selected(), -1);
    EXPECT_EQ(e.nameText(), "ze");
    EXPECT_EQ(e.remarkText(), "z");
    EXPECT_FALSE(e.modified());
    EXPECT_FALSE(e.typeName("New site"));
    EXPECT_TRUE(e.modified());

    // Insert the typed name with the current texts; it lands in sorted place in both lists.
    e.editNumber("0301");
    e.editRemark("new");
    e.insert();
    EXPECT_EQ(e.names(), (std::vector<std::string>{"Alpha", "Mid", "New site", "Zeta"}));
    EXPECT_EQ(e.selected(), 2);
    EXPECT_EQ(book.back(), (Site{"New site", "0301", "new"}));
    EXPECT_FALSE(e.modified());

    // Insert with an entry selected takes that entry's name, which exists: message 38.
    e.select(1);
    e.insert();
    EXPECT_EQ(host.shown, std::vector<int>{38});
    EXPECT_EQ(book.size(), 4u);

    // Update changes the selected site; Dial takes the number last shown.
    e.select(0);
    e.editNumber("0111");
    e.update();
    EXPECT_EQ(book[1].number, "0111");
    EXPECT_EQ(e.dialNumber(), "0111");

    // A typed name that begins an existing one is a new site for Update, not that site.
    e.typeName("Mi");
    e.editNumber("0555");
    e.update();
    EXPECT_EQ(book[2].number, "5");
    EXPECT_EQ(book.back(), (Site{"Mi", "0555", "m"}));
}

// Each deletion first asks message 39, and a No leaves the book as it is. After B goes, the entry
// before it (A) is selected. Deleting the last site leaves no selection and empties the number and
// remark fields.
TEST(PhoneBookEditor, DeletingSelectsTheOneBeforeOrEmptiesTheFields) {
    PhoneBook pb = bookOf({{"A", "1", "a"}, {"B", "2", "b"}});
    std::vector<Site>& book = pb.sites;
    EditorHost host;
    PhoneBookEditor e(pb, host);
    e.select(1);
    host.yes = false;
    e.remove();
    EXPECT_EQ(book.size(), 2u);  // No keeps it
    host.yes = true;
    e.remove();
    EXPECT_EQ(host.asked, (std::vector<int>{39, 39}));
    EXPECT_EQ(e.names(), std::vector<std::string>{"A"});
    EXPECT_EQ(e.selected(), 0);
    EXPECT_EQ(e.numberText(), "1");
    e.remove();
    EXPECT_TRUE(book.empty());
    EXPECT_EQ(e.selected(), -1);
    EXPECT_EQ(e.numberText(), "");
    EXPECT_EQ(e.remarkText(), "");
}

// With nothing typed, the name is empty, so insert stops at message 37.
TEST(PhoneBookEditor, EmptyNameShowsMessage37) {
    PhoneBook pb = readPhoneBook("");
    EditorHost host;
    PhoneBookEditor e(pb, host);
    e.insert();
    EXPECT_EQ(host.shown, std::vector<int>{37});
    EXPECT_TRUE(pb.sites.empty());
}

// A refusal shows exactly one text and stores nothing. The cases refused are a field ending in an
// underscore just before its closer, a field containing the closer itself, and characters the
// file's encoding cannot hold. In a Windows-1252 book, typed UTF-8 is stored as Windows-1252 bytes
// while the list still shows the text as typed.
TEST(PhoneBookEditor, TextTheFileCannotHoldIsRefusedAndTheRestIsStoredInTheFilesEncoding) {
    // Texts typed into a Windows-1252 file (as the shipped one is) and into a UTF-8 one.
    struct Case {
        const char* name;
        bool utf8File;
        std::string name_, number, remark;
        bool stored;
        Site inFile;
    } cases[] = {
        {"a name ending in an underscore", false, "Depot_", "1", "", false, {}},
        {"a remark holding the closer", false, "Depot", "1", "see _\\\" here", false, {}},
        {"a number ending in underscore and backslash", false, "Depot", "1_\\", "", false, {}},
        {"an underscore inside", false, "A_B", "1", "x_y", true, {"A_B", "1", "x_y"}},
        {"letters of Windows-1252", false, "M\xC3\xBCller \xE2\x82\xAC", "1", "", true, {"M\xFCller \x80", "1", ""}},
        {"letters Windows-1252 lacks", false, "\xE6\x9D\xB1\xE4\xBA\xAC", "1", "", false, {}},
        {"the same in a UTF-8 file", true, "\xE6\x9D\xB1\xE4\xBA\xAC", "1", "", true,
         {"\xE6\x9D\xB1\xE4\xBA\xAC", "1", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoding is judged from the text that was read, so a plain ASCII comment gives a
        // Windows-1252 book.
        PhoneBook pb = readPhoneBook(c.utf8File ? "// Gr\xC3\xBC\xC3\x9F\xC3\xA9\r\n" : "// plain\r\n");
        ASSERT_EQ(pb.utf8, c.utf8File);
        EditorHost host;
        PhoneBookEditor e(pb, host);
        e.typeName(c.name_);
        e.editNumber(c.number);
        e.editRemark(c.remark);
        e.insert();
        EXPECT_EQ(host.texts.size(), c.stored ? 0u : 1u);
        if (!c.stored) {
            EXPECT_TRUE(pb.sites.empty());
            continue;
        }
        ASSERT_EQ(pb.sites.size(), 1u);
        EXPECT_EQ(pb.sites[0], c.inFile);
        EXPECT_EQ(e.names(), std::vector<std::string>{c.name_});  // shown as typed
        EXPECT_EQ(parsePhoneBook(writePhoneBook(pb)), pb.sites);
    }
}

// A byte Windows-1252 leaves undefined is shown as U+FFFD. Because update rewrites only the edited
// field, the remark keeps its original byte and no refusal text appears.
TEST(PhoneBookEditor, AnUpdateKeepsTheFilesBytesOfWhatWasNotEdited) {
    // A Windows-1252 remark with a byte that code page leaves undefined: shown as U+FFFD,
    // and kept as it was when only the number changes.
    PhoneBook pb = readPhoneBook("{_\\\"Lager_\\\",_\\\"1_\\\",_\\\"Tor \x81 hinten_\\\"}\r\n");
    EditorHost host;
    PhoneBookEditor e(pb, host);
    EXPECT_EQ(e.remarkText(), "Tor \xEF\xBF\xBD hinten");
    e.editNumber("2");
    e.update();
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(pb.sites[0], (Site{"Lager", "2", "Tor \x81 hinten"}));
}

// Partial lines are held across feed calls, so a CONNECT split over three chunks is reported once,
// and a speed suffix after CONNECT still counts. A line counts only when it is a known word or
// numeric code: 0, 7 and 13 give OK, BUSY and CONNECT. Echoed commands and text such as OKAY or
// 0123 produce nothing.
TEST(ModemAnswers, FindsResultCodesInEchoAndData) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<ModemAnswer> answers;
    } cases[] = {
        {"echo then OK", {"ATZ\r\r\nOK\r\n"}, {ModemAnswer::Ok}},
        {"CONNECT split over chunks", {"ATDT0123\r\r\nCON", "NECT 9600/ARQ\r", "\n"}, {ModemAnswer::Connect}},
        {"digit results", {"0\r", "7\r", "13\r"}, {ModemAnswer::Ok, ModemAnswer::Busy, ModemAnswer::Connect}},
        {"the dial's failures",
         {"\r\nBUSY\r\n\r\nNO CARRIER\r\n\r\nNO DIALTONE\r\n\r\nNO ANSWER\r\n\r\nERROR\r\n"},
         {ModemAnswer::Busy, ModemAnswer::NoCarrier, ModemAnswer::NoDialtone, ModemAnswer::NoAnswer,
          ModemAnswer::Error}},
        {"other text is passed over", {"TPX560 ADMIN PASSWORD: \r\nOKAY\r\n0123\r\n"}, {}},
    };
    for (const Case& c : cases) {
        ModemAnswerScanner s;
        std::vector<ModemAnswer> got;
        for (const auto& chunk : c.chunks)
            for (ModemAnswer a : s.feed(asBytes(chunk))) got.push_back(a);
        EXPECT_EQ(got, c.answers) << c.name;
    }
}

}  // namespace
}  // namespace tpx::admin
