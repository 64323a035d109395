#include <gtest/gtest.h>

#include "common/files.h"
#include "common/hayes.h"
#include "tpxadmin/shell/phonebook.h"
#include "testutil.h"

namespace tpx::admin {
namespace {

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

TEST(PhoneBookFile, WritesTheExactFormAndReadsItBack) {
    const std::vector<Site> sites = {{"Head Office", "0301234567", "line 1\r\nline 2"}, {"A_b", "", ""}};
    const std::string text = formatPhoneBook(sites);
    EXPECT_EQ(text,
              "{_\\\"Head Office_\\\",_\\\"0301234567_\\\",_\\\"line 1\r\nline 2_\\\"}\r\n"
              "{_\\\"A_b_\\\",_\\\"_\\\",_\\\"_\\\"}\r\n");
    EXPECT_EQ(parsePhoneBook(text), sites);
}

TEST(PhoneBookFile, SavesOnlyIntoAFileThatExists) {
    TempDir dir;
    const auto path = dir.path() / "Phonebk.pbk";
    EXPECT_FALSE(savePhoneBook(path, {{"a", "1", "r"}}).ok());
    EXPECT_FALSE(std::filesystem::exists(path));
    writeText(path, "// old comment\r\n{_\\\"x_\\\",_\\\"9_\\\",_\\\"_\\\"}\r\n");
    ASSERT_TRUE(savePhoneBook(path, {{"a", "1", "r"}}).ok());
    EXPECT_EQ(readText(path), "{_\\\"a_\\\",_\\\"1_\\\",_\\\"r_\\\"}\r\n");  // cut to what was written
}

struct EditorHost : PhoneBookEditor::Host {
    void showMessage(int n) override { shown.push_back(n); }
    bool askYesNo(int n) override {
        asked.push_back(n);
        return yes;
    }
    std::vector<int> shown, asked;
    bool yes = true;
};

TEST(PhoneBookEditor, KeepsBothListsSortedAndInStep) {
    std::vector<Site> book = {{"Zeta", "9", "z"}, {"Alpha", "1", "a"}, {"Mid", "5", "m"}};
    EditorHost host;
    PhoneBookEditor e(book, host);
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

TEST(PhoneBookEditor, DeletingSelectsTheOneBeforeOrEmptiesTheFields) {
    std::vector<Site> book = {{"A", "1", "a"}, {"B", "2", "b"}};
    EditorHost host;
    PhoneBookEditor e(book, host);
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

TEST(PhoneBookEditor, EmptyNameShowsMessage37) {
    std::vector<Site> book;
    EditorHost host;
    PhoneBookEditor e(book, host);
    e.insert();
    EXPECT_EQ(host.shown, std::vector<int>{37});
    EXPECT_TRUE(book.empty());
}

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
