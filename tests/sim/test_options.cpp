// tpxsim's command line as the tests, the benchmarks and the README write it: each form is
// taken with the values its callers rely on, and every fault the help names is taken. The
// refusals (exit status 2, one line) are tested on the program itself (integration/sim_options.sh).
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "sim/options.h"

using namespace tpx::sim;

// Each case parses its args with readCommandLine, and its lambda checks only the fields that case
// is about. Fields not named keep whatever the parser gave them.
TEST(SimOptions, CommandLinesAsTheirCallersWriteThem) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const SimOptions&)> expect;
    } cases[] = {
        // The defaults the help gives.
        {{"--pty", "com1"},
         [](const SimOptions& o) {
             // With only --pty given, every other field below must hold the default the help
             // documents.
             EXPECT_EQ(o.link, "com1");
             EXPECT_EQ(o.sim.baud, 9600);
             EXPECT_EQ(o.sim.model, 2);
             EXPECT_EQ(o.sim.version, "4.1Aa");
             // Stored as the 16-bit value 0x82FF.
             EXPECT_EQ(o.sim.nation, 0x82FF);
             EXPECT_EQ(o.sim.password, "1234");
             EXPECT_EQ(o.sim.database.basicSize, 49152u);
             EXPECT_EQ(o.sim.database.extSize, 8192u);
             EXPECT_EQ(o.sim.tables.speedFill, 40);
             EXPECT_EQ(o.sim.traceIntervalMs, 250);
             // -1 stands for no ISDN port, because --isdn was not given.
             EXPECT_EQ(o.isdnPort, -1);
             EXPECT_EQ(o.isdnNumber, "0123");
             EXPECT_EQ(o.isdnRate, 64000);
             EXPECT_EQ(o.modemConfig.ringMs, 1000);
             EXPECT_EQ(o.shellConfig.password, "tpx");
             // A lineRate of 0 is the default when --line-rate is absent.
             EXPECT_EQ(o.lineRate, 0);
         }},
        // An option given twice takes its last value (a script's defaults, then a case's own).
        {{"--pty", "com1", "--baud", "115200", "--version", "5.3Aa", "--basic-size", "30000", "--dump", "d", "--baud",
          "9600", "--basic-size", "60000"},
         [](const SimOptions& o) {
             // --baud 115200 then 9600 leaves 9600, and --basic-size 30000 then 60000 leaves
             // 60000. The --version given once keeps its only value.
             EXPECT_EQ(o.sim.baud, 9600);
             EXPECT_EQ(o.sim.database.basicSize, 60000u);
             EXPECT_EQ(o.sim.version, "5.3Aa");
             EXPECT_EQ(o.dumpDir, "d");
         }},
        {{"--pty", "com1", "--baud", "19200", "--model", "21", "--version", "4.0Di", "--nation", "52ff", "--password",
          "1*0#", "--ext-memory", "--seed", "4294967295"},
         [](const SimOptions& o) {
             EXPECT_EQ(o.sim.model, 21);
             // The nation "52ff" is given without 0x and still read as hex, giving 0x52FF.
             EXPECT_EQ(o.sim.nation, 0x52FF);
             EXPECT_EQ(o.sim.password, "1*0#");
             EXPECT_TRUE(o.sim.extensionMemory);
             // 4294967295 is 2^32 − 1, the largest 32-bit unsigned value, and is taken as a seed
             // without wrapping.
             EXPECT_EQ(o.sim.seed, 4294967295u);
         }},
        // Five bytes, whatever they are; an empty password (the switch's default one).
        {{"--pty", "com1", "--baud", "0", "--version", "\x1b[8mX", "--password", ""},
         [](const SimOptions& o) {
             EXPECT_EQ(o.sim.baud, 0);
             // The version string passes through byte for byte, escape character included.
             EXPECT_EQ(o.sim.version, "\x1b[8mX");
             // An empty --password "" is kept as empty, not replaced by the default "1234".
             EXPECT_EQ(o.sim.password, "");
         }},
        // --option=value as well.
        {{"--pty=com1", "--baud=14745600", "--fault=nak:2", "--line-rate=115200"},
         [](const SimOptions& o) {
             // The --pty=com1 form sets link just as "--pty com1" does.
             EXPECT_EQ(o.link, "com1");
             EXPECT_EQ(o.sim.baud, 14745600);
             // The --fault=nak:2 form reaches the same field as "--fault nak:2".
             EXPECT_EQ(o.sim.database.faults.nakPacket, 2);
             EXPECT_EQ(o.lineRate, 115200);
         }},
        // Fault options collect every use; record-split is a fault with and without K.
        {{"--pty", "com1", "--fault", "record-split", "--fault", "record-split:4", "--fault", "nak-always:3", "--fault",
          "keys-silent:2", "--fault", "ident-model:9", "--ack", "sorry"},
         [](const SimOptions& o) {
             // The bare record-split sets the split flag, and the later record-split:4 adds the
             // record number. Both uses of --fault are kept, not just the last.
             EXPECT_TRUE(o.sim.tables.faults.split);
             EXPECT_EQ(o.sim.tables.faults.splitRecord, 4);
             // nak-always:3 sets the packet number to 3 and also sets nakEvery, so "-always" is a
             // flag next to the same K.
             EXPECT_EQ(o.sim.database.faults.nakPacket, 3);
             EXPECT_TRUE(o.sim.database.faults.nakEvery);
             EXPECT_EQ(o.sim.faults.keysSilentAfter, 2);
             EXPECT_EQ(o.sim.faults.identModel, 9);
             // --ack sorry maps to AckMode::Sorry.
             EXPECT_EQ(o.sim.ack, AckMode::Sorry);
         }},
        // The ISDN network without a line; a data channel dropped at once (K from 0).
        {{"--isdn", "0", "--isdn-rate", "0", "--capi20rc", "capi", "--isdn-number", "0456", "--isdn-fault",
          "b3-clear:0", "--isdn-fault", "clear-data:3", "--isdn-fault", "packet-fail:1", "--isdn-fault", "refuse-b3"},
         [](const SimOptions& o) {
             // --isdn 0 stands in for --pty here, and port 0 is a valid value distinct from the -1
             // default.
             EXPECT_EQ(o.isdnPort, 0);
             EXPECT_EQ(o.isdnRate, 0);
             EXPECT_EQ(o.capiHome, "capi");
             EXPECT_EQ(o.isdnNumber, "0456");
             // K may be 0, and the --isdn-fault names are split between networkFaults (b3-clear,
             // refuse-b3) and isdnFaults (clear-data, packet-fail).
             EXPECT_EQ(o.networkFaults.b3ClearAfterFrames, 0);
             EXPECT_EQ(o.isdnFaults.clearAfterData, 3);
             EXPECT_EQ(o.isdnFaults.packetFailAt, 1);
             EXPECT_EQ(o.networkFaults.b3ConfInfo, 0x3007);
         }},
        // Images need no line; an upgrade's blocks count from 0.
        {{"--upgrade", "TPX-24W", "--seed", "4", "--make-images", "img"},
         [](const SimOptions& o) {
             // --make-images needs neither --pty nor --isdn.
             EXPECT_EQ(o.upgradeSystem, "TPX-24W");
             EXPECT_EQ(o.imagesDir, "img");
             EXPECT_EQ(o.sim.seed, 4u);
         }},
        {{"--pty", "com1", "--upgrade", "TPX-12", "--upgrade-fault", "nack:0", "--upgrade-fault", "silent-always:5",
          "--upgrade-fault", "boot-mismatch", "--upgrade-version", "TPX-12 V2.6"},
         [](const SimOptions& o) {
             // nack:0 is kept as block 0, not treated as unset.
             EXPECT_EQ(o.upgradeFaults.nackBlock, 0);
             EXPECT_EQ(o.upgradeFaults.silentBlock, 5);
             // silent-always:5 sets both the block number and the silentAlways flag.
             EXPECT_TRUE(o.upgradeFaults.silentAlways);
             EXPECT_TRUE(o.upgradeFaults.bootMismatch);
             EXPECT_EQ(o.upgradeVersion, "TPX-12 V2.6");
         }},
        {{"--pty", "com1", "--shell", "--modem", "--modem-ring", "200", "--modem-fault", "busy", "--modem-fault",
          "drop:3", "--shell-fault", "silent", "--shell-fault", "split", "--shell-password", "secret"},
         [](const SimOptions& o) {
             EXPECT_TRUE(o.shell);
             EXPECT_TRUE(o.modem);
             EXPECT_EQ(o.modemConfig.ringMs, 200);
             // The name busy selects Call::Busy, while drop:3 fills dropAfterSeconds instead.
             EXPECT_EQ(o.modemConfig.call, ModemConfig::Call::Busy);
             EXPECT_EQ(o.modemConfig.dropAfterSeconds, 3);
             EXPECT_TRUE(o.shellConfig.faults.silent);
             // Each --shell-fault sets only its own flag, so slow, never named, stays false.
             EXPECT_FALSE(o.shellConfig.faults.slow);
             EXPECT_TRUE(o.shellConfig.faults.split);
             EXPECT_EQ(o.shellConfig.password, "secret");
         }},
        {{"--pty", "com1", "--board-trace", "--trace-interval", "40", "--trace-burst", "2500", "--speed-fill", "100",
          "--key-log", "keys", "--store-log", "stores", "--ext-size", "0"},
         [](const SimOptions& o) {
             EXPECT_TRUE(o.sim.boardTrace);
             EXPECT_EQ(o.sim.traceIntervalMs, 40);
             EXPECT_EQ(o.sim.traceBurst, 2500);
             EXPECT_EQ(o.sim.tables.speedFill, 100);
             EXPECT_EQ(o.sim.keyLog, "keys");
             EXPECT_EQ(o.sim.tables.storeLog, "stores");
             // --ext-size 0 is accepted and gives an extension size of 0.
             EXPECT_EQ(o.sim.database.extSize, 0u);
         }},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case's argument list.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CommandLine command = readCommandLine(c.args);
        // This is an ASSERT, so a case that fails to parse stops with the parser's error text. Its
        // field checks never run against an unparsed result.
        ASSERT_EQ(command.then, CommandLine::Then::Run) << command.error;
        c.expect(command.options);
    }
}

TEST(SimOptions, HelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Then then;
    } cases[] = {
        {{"--help"}, CommandLine::Then::Help},
        {{"--pty", "com1", "-h"}, CommandLine::Then::Help},
        {{"-V"}, CommandLine::Then::Version},
        {{"--version"}, CommandLine::Then::Version},
        // --version with no value after it: tpxsim's own, whatever came before.
        {{"--pty", "com1", "--version"}, CommandLine::Then::Version},
        {{"--pty", "com1", "--version", "4.1Aa"}, CommandLine::Then::Run},
    };
    // --version with nothing after it asks for tpxsim's own version, even after --pty. Followed by
    // a value, it sets the switch version and the program runs.
    for (const Case& c : cases) EXPECT_EQ(readCommandLine(c.args).then, c.then) << ::testing::PrintToString(c.args);
}

// Every fault and login answer the help names, as it names them, is taken (K, CODE and
// SECONDS given a number); the help lists the ways tpxsim can be started.
TEST(SimOptions, EveryFaultTheHelpNamesIsTaken) {
    const std::string help = helpText();
    // Each name is written as the help writes it: K, CODE and SECONDS are placeholders, and names
    // without one take no value.
    const std::pair<const char*, std::vector<const char*>> documented[] = {
        {"--fault",
         {"no-prompt", "deny", "ident-silent", "ident-short", "ident-split", "ident-model:CODE", "bad-block:K",
          "bad-block-always:K", "stall:K", "stall-always:K", "garbage:K", "nak:K", "nak-always:K", "lost:K",
          "packet-wrong:K", "record-bad:K", "record-bad-always:K", "record-stall:K", "filler:K", "record-split",
          "record-split:K", "record-wrong:K", "record-flip:K", "record-flip-every:K", "table-silent", "store-nak:K",
          "store-nak-always:K", "store-error:K", "store-silent:K", "store-wrong:K", "store-no-text:K",
          "keys-silent:K"}},
        {"--isdn-fault",
         {"no-nego", "service-nack", "wrong-service", "packet-fail:K", "clear-negotiation", "clear-data:K",
          "b3-clear:K", "refuse-connect", "refuse-b3", "refuse-disconnect-b3", "no-disconnect-ind"}},
        {"--upgrade-fault",
         {"nack:K", "nack-always:K", "silent:K", "silent-always:K", "stray:K", "drop:K", "packet-fail:K", "no-prompt",
          "no-version", "boot-mismatch", "total-nack", "clear-checksum", "clear-restart"}},
        {"--modem-fault", {"busy", "no-answer", "no-carrier", "no-dialtone", "drop:SECONDS"}},
        {"--shell-fault", {"silent", "slow", "split"}},
        {"--ack", {"accept", "refuse", "sorry", "silent"}},
    };
    for (const auto& [option, names] : documented) {
        // The option must begin an indented help line, as in "\n  --fault ", not just appear in
        // running text.
        EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
        for (const char* name : names) {
            // The name must be bounded on both sides. For example, plain "record-split" must
            // appear on its own, because in "record-split:K" the ':' that follows is not one of
            // the allowed closing characters.
            EXPECT_TRUE(std::regex_search(help, std::regex("(^|[ (\n])" + std::string(name) + "[ ,;)\n]")))
                << option << " " << name << " is not in the help";
            // A trailing placeholder becomes 3, so "ident-model:CODE" is given as "ident-model:3"
            // and "drop:SECONDS" as "drop:3". Names without one are passed unchanged.
            const std::string given = std::regex_replace(name, std::regex(":[A-Z]+$"), ":3");
            const CommandLine command = readCommandLine({"--pty", "com1", "--modem", option, given});
            EXPECT_EQ(command.then, CommandLine::Then::Run) << option << " " << given << ": " << command.error;
        }
    }
    // rfind with position 0 returns 0 only when the help begins with these two usage lines.
    EXPECT_EQ(help.rfind("Usage: tpxsim --pty LINK [OPTION]...\n  or:  tpxsim --isdn PORT", 0), 0u) << help;
}
