/*
 * Tests the handling of user upload files: the 62-byte prefix and its magic, header reading, base
 * addresses per model, the board table, the partial-upload table, run-length expansion, and the
 * conversion of old files to the new format. Two helpers build a basic header and join byte pieces
 * into a file image. Conversion tests write real files into a temporary directory. They check each
 * result, and they check that failures leave the originals untouched and create no extra files. In
 * the run-length coding, 0x00 or 0xFF is followed by a count of that byte, and any other byte
 * stands for itself.
 */
#include <gtest/gtest.h>

#include "common/files.h"
#include "testutil.h"
#include "tpxadmin/transfer/userfile.h"

using namespace tpx;
using namespace tpx::admin;

namespace {
// The model goes in byte 0, five version characters in bytes 1..5 and the total in bytes 6..9. The
// rest holds each byte's own index, so a slice copied into a board table shows which header
// offsets it came from. The version text must be at least five characters long.
Bytes basicHeader(std::uint8_t model, const char* version, std::uint32_t total) {
    Bytes h(kBasicHeaderSize, 0);
    h[0] = model;
    std::copy(version, version + 5, h.begin() + 1);
    writeBe32(h, 6, total);
    for (std::size_t i = 10; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
    return h;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace

// The prefix text is bytes 0..11 and the nation is bytes 20..21. The magic is bytes 22..25, and
// bytes 26..61 are zero.
TEST(UserFile, PrefixCarriesToolVersionNationAndMagic) {
    Bytes p = makePrefix(0x52FF);
    ASSERT_EQ(p.size(), 62u);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 12), "QVMTR- A.0Cb");
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 20), Bytes(8, 0));
    EXPECT_EQ(p[20], 0xFF);  // nation 0x52FF little-endian
    EXPECT_EQ(p[21], 0x52);
    EXPECT_EQ(Bytes(p.begin() + 22, p.begin() + 26), (Bytes{0xDE, 0xAD, 0xC0, 0xDE}));
    EXPECT_EQ(Bytes(p.begin() + 26, p.end()), Bytes(36, 0));
    EXPECT_TRUE(hasMagic(p));
    // The magic decides, whatever the prefix text says.
    Bytes other = p;
    // Overwriting the text and the zero bytes up to offset 19 keeps the magic.
    std::fill(other.begin(), other.begin() + 20, 'x');
    EXPECT_TRUE(hasMagic(other));
    // Changing only the last magic byte, 0xDE, loses the magic.
    other[25] = 0xDF;
    EXPECT_FALSE(hasMagic(other));
    // A buffer of 25 bytes ends before the last magic byte, so it has no magic.
    EXPECT_FALSE(hasMagic(Bytes(25, 0)));
}

TEST(UserFile, HeadersAndBaseAddresses) {
    // The file is 62 prefix bytes, a basic header with total 3, then three data bytes.
    Bytes file = cat({makePrefix(1), basicHeader(20, "1.2Ab", 3), {7, 8, 9}});
    auto h = readHeader(file, Phase::Basic);
    ASSERT_TRUE(h);
    auto parsed = parseBasicHeader(*h);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->model, 20);
    EXPECT_EQ(parsed->version, "1.2Ab");
    EXPECT_EQ(parsed->total, 3u);
    // An extension-phase header is 8 bytes long.
    EXPECT_EQ(readHeader(file, Phase::Extension)->size(), 8u);
    // 100 zero bytes have no magic and are shorter than the prefix plus a basic header.
    EXPECT_FALSE(readHeader(Bytes(100, 0), Phase::Basic));

    EXPECT_EQ(baseAddress("TPX560"), 0x200000u);
    EXPECT_EQ(baseAddress("TPX300"), 0x200000u);
    EXPECT_EQ(baseAddress("TPX-RVII"), 0x200000u);
    EXPECT_EQ(baseAddress("TPX-LYRA"), 0x11A000u);  // its first data byte goes to 0x11A000
    EXPECT_EQ(baseAddress("TPX-WLYRA"), 0x200804u);
    EXPECT_FALSE(baseAddress("UNKNOWN"));
    // The extension file sits beside the user file, with ".exp" in place of ".usr".
    EXPECT_EQ(extensionPathFor("/u/site.usr"), "/u/site.exp");
}

// Every table is 72 bytes: 4 lead bytes and 68 more. Model 0 gives the empty table.
TEST(UserFile, BoardTableByModelBits) {
    Bytes h = basicHeader(0, "4.0Aa", 0);
    BoardTable t = boardTableFromHeader(h);
    EXPECT_EQ(t, emptyBoardTable());

    h[0] = 17;  // TPX300 Hotel: bits 1
    t = boardTableFromHeader(h);
    // After FE FF FF FF come 44 header bytes (offsets 10..53) and then 24 bytes of 0xFF.
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(t.begin() + 4, t.begin() + 48), Bytes(h.begin() + 10, h.begin() + 54));
    EXPECT_EQ(Bytes(t.begin() + 48, t.end()), Bytes(24, 0xFF));

    h[0] = 2;
    t = boardTableFromHeader(h);
    EXPECT_EQ(t[0], 0xFE);
    // Model 2 takes all 68 header bytes from offset 10 onward.
    EXPECT_EQ(Bytes(t.begin() + 4, t.end()), Bytes(h.begin() + 10, h.end()));

    h[0] = 3;
    t = boardTableFromHeader(h);
    // Model 3 reorders its slices: header bytes 38..41, then 14..37, then 40 bytes of 0xFF.
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), (Bytes{0x04, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(t.begin() + 4, t.begin() + 8), Bytes(h.begin() + 38, h.begin() + 42));
    EXPECT_EQ(Bytes(t.begin() + 8, t.begin() + 32), Bytes(h.begin() + 14, h.begin() + 38));
    EXPECT_EQ(Bytes(t.begin() + 32, t.end()), Bytes(40, 0xFF));
}

TEST(PartialTable, ParsesLabelAndEntriesAndGivesTheRanges) {
    // The first line is the label. Each later line holds basicStart, basicLength, extStart and
    // extLength for one model, in the order TPX560, TPX300, TPX-RVII, TPX-LYRA, TPX-WLYRA.
    PartialTable t = parsePartialTable(
        "LCR Table Upload\r\n2097664 512 0 100\r\n0 0 0 0\r\n1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n");
    ASSERT_TRUE(t.loaded());
    EXPECT_EQ(t.label, "LCR Table Upload");
    const PartialEntry* e = t.entryFor("TPX560");
    ASSERT_TRUE(e);
    // 2097664 is 0x200200. The skip is start minus base, 512, and the end is skip plus length,
    // 1024.
    auto basic = partialRange(*baseAddress("TPX560"), e->basicStart, e->basicLength);
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->address, 0x200200u);  // data bytes 512..1023 to 0x200200..0x2003FF
    EXPECT_EQ(basic->skip, 512u);
    EXPECT_EQ(basic->end, 1024u);
    // A start of 0 keeps the given address, and the range covers the first 100 data bytes.
    auto ext = partialRange(0x300000, e->extStart, e->extLength);
    EXPECT_EQ(ext->address, 0x300000u);  // the header address is kept
    EXPECT_EQ(ext->skip, 0u);
    EXPECT_EQ(ext->end, 100u);
    // TPX-WLYRA is on the fifth entry line, "9 10 11 12".
    EXPECT_EQ(t.entryFor("TPX-WLYRA")->extLength, 12u);
    EXPECT_FALSE(t.entryFor("UNKNOWN"));
    EXPECT_FALSE(partialRange(0x200000, 0x100000, 10));  // below the base: does not fit

    EXPECT_FALSE(parsePartialTable("").loaded());
    // A 40-character label line is cut to 30 characters.
    EXPECT_EQ(parsePartialTable(std::string(40, 'L') + "\n1 2 3 4").label.size(), 30u);
    // With only a label line there are still entries, all with zero lengths.
    EXPECT_EQ(parsePartialTable("Only a label\n").entries[0].basicLength, 0u);
}

TEST(RunLength, ExpandsRunsAndRejectsAMissingCount) {
    // 0x00 0x03 gives three zeros and 0xFF 0x02 gives two 0xFF bytes.
    EXPECT_EQ(expandRunLength(Bytes{0x41, 0x00, 0x03, 0xFF, 0x02, 0x42}),
              (Bytes{0x41, 0, 0, 0, 0xFF, 0xFF, 0x42}));
    // The count 0xF0 is 240.
    EXPECT_EQ(expandRunLength(Bytes{0xFF, 0xF0}), Bytes(240, 0xFF));
    // A run byte at the end without its count makes the whole expansion fail.
    EXPECT_FALSE(expandRunLength(Bytes{0x41, 0x00}));
    EXPECT_FALSE(expandRunLength(Bytes{0xFF}));
    // Empty input gives empty output, not a failure.
    EXPECT_EQ(expandRunLength(Bytes{}), Bytes{});
}

TEST(RunLength, PiecewiseExpansionStopsAtItsLimit) {
    // The same result however the coded bytes are cut (a pair split between two pieces
    // included), and nothing past the limit: a few bytes may stand for thousands.
    const Bytes coded = {0x41, 0x00, 0x03, 0xFF, 0x02, 0x42, 0x00, 0xF0};
    // Every cut from 0 to 8 is tried. Some cuts fall between a run byte and its count, and the
    // expander must carry that half pair into the next feed.
    for (std::size_t cut = 0; cut <= coded.size(); ++cut) {
        SCOPED_TRACE(cut);
        RunLengthExpander x(1000);
        Bytes out;
        auto sink = [&](ByteView piece) {
            out.insert(out.end(), piece.begin(), piece.end());
            return true;
        };
        EXPECT_TRUE(x.feed(ByteView(coded).first(cut), sink));
        EXPECT_TRUE(x.feed(ByteView(coded).subspan(cut), sink));
        // After both feeds no pair is left open.
        EXPECT_TRUE(x.complete());
        EXPECT_EQ(out, *expandRunLength(coded));
    }
    struct Case {
        std::uint64_t limit;
        bool fits;
    } cases[] = {{247, true}, {246, false}, {0, false}};
    for (const Case& c : cases) {
        RunLengthExpander x(c.limit);
        std::uint64_t handed = 0;
        auto count = [&](ByteView p) {
            handed += p.size();
            return true;
        };
        // feed reports failure once the expansion would pass the limit.
        EXPECT_EQ(x.feed(coded, count), c.fits) << c.limit;
        EXPECT_EQ(x.overLimit(), !c.fits);
        // Even when it fails, the sink is never handed more bytes than the limit.
        EXPECT_LE(handed, c.limit);
    }
}

TEST(UploadCheck, ACraftedOldFileIsRefusedAtItsHeadersTotal) {
    // 200 000 pairs of FF FF would expand to 51 MB; the header announces 1000 bytes.
    TempDir dir;
    const fs::path usr = dir.path() / "crafted.usr";
    // An old file has no prefix: just the 78-byte basic header and the coded data.
    writeText(usr, toString(cat({basicHeader(2, "5.3Aa", 1000), Bytes(400000, 0xFF)})));
    const UploadFileCheck check = checkUploadFiles(usr);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.problem.find("more than the 1000 bytes of data its header announces"), std::string::npos)
        << check.problem;
    ConversionResult r = convertOldFiles(usr, 0xFFFF);
    EXPECT_FALSE(r.ok);
    // The file keeps its size, 78 header bytes plus 400000 data bytes.
    EXPECT_EQ(fs::file_size(usr), 78u + 400000u);
    // No temporary or converted file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Conversion, OldUserAndExtensionFilesBecomeNewAndKeepTheirData) {
    TempDir dir;
    const fs::path usr = dir.path() / "site.usr";
    const fs::path exp = dir.path() / "site.exp";
    Bytes header = basicHeader(2, "4.0Aa", 9);
    // The data expands to 0x11, four zeros, 0x22 and three 0xFF, which is the 9 bytes the header
    // announces.
    writeText(usr, toString(cat({header, {0x11, 0x00, 0x04, 0x22, 0xFF, 0x03}})));
    Bytes extHeader = {0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05};
    // 00 05 expands to five zeros.
    writeText(exp, toString(cat({extHeader, {0x00, 0x05}})));

    ConversionResult r = convertOldFiles(usr, 0x8210);
    ASSERT_TRUE(r.ok) << r.error.message();
    Bytes newUsr = toBytes(readText(usr));
    EXPECT_EQ(newUsr, cat({makePrefix(0x8210), header, {0x11, 0, 0, 0, 0, 0x22, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(toBytes(readText(exp)), cat({makePrefix(0x8210), extHeader, Bytes(5, 0)}));
    // Conversion leaves no temporaries behind under these names.
    EXPECT_FALSE(fs::exists(dir.path() / "site.1"));
    EXPECT_FALSE(fs::exists(dir.path() / "site.2"));

    // Converted files are new-format files: a second run has nothing old to read.
    EXPECT_TRUE(hasMagic(newUsr));
}

TEST(Conversion, FailuresLeaveTheOriginalFiles) {
    TempDir dir;
    const fs::path usr = dir.path() / "site.usr";
    const fs::path exp = dir.path() / "site.exp";
    // The data ends with 0x00 and no count, so expansion fails and the result is marked abnormal.
    const std::string oldUsr = toString(cat({basicHeader(2, "4.0Aa", 1), {0x41, 0x00}}));  // ends in 0x00
    writeText(usr, oldUsr);
    ConversionResult r = convertOldFiles(usr, 0xFFFF);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.abnormal);
    EXPECT_EQ(readText(usr), oldUsr);

    // A good user file with a broken extension file: neither is replaced.
    const std::string goodUsr = toString(cat({basicHeader(2, "4.0Aa", 1), {0x41}}));
    // The extension data is 0xFF without its count.
    const std::string badExp = toString(Bytes{0, 0x30, 0, 0, 0, 0, 0, 1, 0xFF});
    writeText(usr, goodUsr);
    writeText(exp, badExp);
    r = convertOldFiles(usr, 0xFFFF);
    EXPECT_TRUE(r.abnormal);
    EXPECT_EQ(readText(usr), goodUsr);
    EXPECT_EQ(readText(exp), badExp);
    // Only the two original files remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // An extension file already in the new format is left alone.
    const std::string newExp = toString(cat({makePrefix(1), Bytes{0, 0x30, 0, 0, 0, 0, 0, 1, 0x00}}));
    writeText(exp, newExp);
    r = convertOldFiles(usr, 0xFFFF);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readText(exp), newExp);

    // A user file that cannot be read.
    r = convertOldFiles(dir.path() / "missing.usr", 0xFFFF);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.abnormal);
    EXPECT_EQ(r.error.code(), ENOENT);
}

TEST(Conversion, TouchesNoFileItDidNotCreate) {
    TempDir dir;
    const Bytes old = cat({basicHeader(2, "4.0Aa", 2), {0x41, 0x42}});
    const Bytes oldExt = {0, 0x30, 0, 0, 0, 0, 0, 2, 0x00, 0x02};
    // Names a cut-three-characters rule would take for its temporaries and extension file.
    const std::vector<std::string> bystanders = {"s1", "s2", "sexp", "site.1", "site.2", "site.1.tmp~", "site.usr.old~"};
    for (const auto& b : bystanders) writeText(dir.path() / b, "unrelated " + b);
    writeText(dir.path() / "site", toString(old));

    // Only a ".usr" name is converted.
    ConversionResult r = convertOldFiles(dir.path() / "site", 0xFFFF);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find("Only user files (*.usr)"), std::string::npos);
    EXPECT_EQ(toBytes(readText(dir.path() / "site")), old);

    writeText(dir.path() / "site.usr", toString(old));
    writeText(dir.path() / "site.exp", toString(oldExt));
    r = convertOldFiles(dir.path() / "site.usr", 0xFFFF);
    ASSERT_TRUE(r.ok) << r.problem << r.error.message();
    EXPECT_EQ(toBytes(readText(dir.path() / "site.usr")), cat({makePrefix(0xFFFF), basicHeader(2, "4.0Aa", 2), {0x41, 0x42}}));
    // The extension data 00 02 expands to two zeros.
    EXPECT_EQ(toBytes(readText(dir.path() / "site.exp")), cat({makePrefix(0xFFFF), {0, 0x30, 0, 0, 0, 0, 0, 2, 0, 0}}));
    for (const auto& b : bystanders) EXPECT_EQ(readText(dir.path() / b), "unrelated " + b) << b;
    // The directory holds the seven bystanders plus site, site.usr and site.exp.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(bystanders.size() + 3));
}

TEST(Conversion, RefusesFilesWhoseDataIsNotWhatTheHeaderAnnounces) {
    TempDir dir;
    const fs::path usr = dir.path() / "site.usr";
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"too little", cat({basicHeader(2, "4.0Aa", 300), {0x41, 0x00, 0x10}})},
        {"too much", cat({basicHeader(2, "4.0Aa", 1), {0x41, 0x42}})},
        {"unknown system", cat({basicHeader(9, "4.0Aa", 1), {0x41}})},
        {"shorter than a header", Bytes(40, 0x41)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(usr, toString(c.file));
        ConversionResult r = convertOldFiles(usr, 0xFFFF);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.problem.empty());
        EXPECT_EQ(toBytes(readText(usr)), c.file);
        // The upload check refuses each of these cases too.
        EXPECT_FALSE(checkUploadFiles(usr).ok);
    }
}
