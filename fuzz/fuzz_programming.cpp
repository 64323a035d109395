// Command files, nation files, key texts, keydlg.dat, help files and the keyset display
// stream on arbitrary bytes: the table limits hold, the tree only points backwards, help
// topics read back as written, the display keeps its line breaks.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/help.h"
#include "tpxadmin/programming/keyset.h"
#include "tpxadmin/programming/keysetadmin.h"

// The sink only counts the messages the parsers report, so each message number a parser emits is
// accepted and nothing is shown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx::admin;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int shown = 0;
    MessageSink sink = [&](int) { ++shown; };

    CommandTable t;
    // The nation and version arguments vary with the input length: size 5 gives "KOREA" and
    // "4.0Aa", size 6 gives two empty texts.
    parseCommandFile(text, {size % 2 ? "KOREA" : "", size % 3 ? "4.0Aa" : ""}, t, sink);
    if (t.records.size() > kCommandRecords) std::abort();
    for (const CommandRecord& r : t.records)
        if (r.text.size() > kCommandTextMax || r.level < 1 || r.level > kStepLevel) std::abort();
    const auto tree = buildCommandTree(t);
    // Each node past the first must name an earlier node as its parent, so following parents from
    // any node always ends at node 0.
    for (std::size_t i = 1; i < tree.size(); ++i)
        if (tree[i].parent < 0 || static_cast<std::size_t>(tree[i].parent) >= i) std::abort();
    if (nationNameIn(text, static_cast<std::uint16_t>(size * 0x1111), sink).size() > 20) std::abort();

    keyTextCodes(text, static_cast<int>(size % 32));

    KeysetCaptions captions;
    captions.read(text, sink);
    for (int i = 0; i < KeysetCaptions::kCount; ++i)
        if (captions.text(i).size() > KeysetCaptions::kLineMax) std::abort();

    const std::vector<HelpTopic> topics = parseHelpFile(text);
    bool readsBack = true;
    for (const HelpTopic& t : topics) readsBack = readsBack && helpBodyReadsBack(t.body);
    // The write-and-read check runs only when every topic body can read back; otherwise the topics
    // are not compared.
    if (readsBack && parseHelpFile(writeHelpFile(topics)) != topics) std::abort();
    findHelpSubject(topics, text.substr(0, size % 7));

    const std::vector<std::string> phrases = {"PGM", std::string(120, 'P')};
    KeysetDisplay d;
    struct Quiet : KeysetListener {
    } quiet;
    d.receive(tpx::ByteView(data, size), phrases, quiet);
    const std::string shownText = d.text();
    // Whatever bytes arrived, the display text must hold CR LF at characters 24 and 25, and the
    // state must stay from 2 to 8.
    if (shownText[24] != '\r' || shownText[25] != '\n' || d.state() < 2 || d.state() > 8) std::abort();
    return 0;
}
