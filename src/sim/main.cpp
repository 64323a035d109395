// tpxsim: a simulated TPX switch on a pseudo-terminal.
//
//   tpxsim --pty LINK [--baud N] [--model CODE] [--version TEXT] [--nation HEX]
//          [--password DIGITS] [--ext-memory] [--seed N] [faults]
//   tpxsim --isdn PORT [--isdn-number NUMBER] [--capi20rc DIR]
//   tpxsim --pty LINK --shell [--shell-password TEXT] [--shell-fault NAME]...
//
// LINK becomes a symbolic link to the pseudo-terminal's slave; point a program's COM port
// at it (TPX_COM1=LINK). --isdn runs a simulated ISDN network that libcapi20 reaches
// through DIR/.capi20rc. Runs until SIGINT or SIGTERM, then removes LINK.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/realtimeloop.h"
#include "platform/customspeed.h"
#include "platform/pty.h"
#include "sim/isdn/capinetwork.h"
#include "sim/hayesmodem.h"
#include "sim/isdn/switchparty.h"
#include "sim/localupgrade.h"
#include "sim/maintshell.h"
#include "sim/pacedoutput.h"
#include "sim/switchsim.h"

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: tpxsim --pty LINK [options]\n"
        "  --pty LINK         create a pseudo-terminal and make LINK a symlink to it\n"
        "  --baud N           pace the switch's output at N baud (0 = no pacing; default 9600)\n"
        "  --line-rate N      garble what arrives while the pseudo-terminal is set to another\n"
        "                     rate than N baud, as a real line does: shows that the program\n"
        "                     (or a terminal server in front of the line) set the rate\n"
        "  --model CODE       model code: 1 TPX300, 2 TPX560, 3 TPX-RVII, 4 TPX-LYRA,\n"
        "                     5 TPX-WLYRA; add 16 for the Hotel variant (default 2)\n"
        "  --version TEXT     software version, five characters (default 4.1Aa); -V, or\n"
        "                     --version alone, prints tpxsim's own version\n"
        "  --nation HEX       nation code (default 82FF)\n"
        "  --password DIGITS  admin password (default 1234; '' for none: the default\n"
        "                     \"tovrix\" is accepted)\n"
        "  --ext-memory       the switch has extension memory\n"
        "  --seed N           seed of the simulated database contents\n"
        "  --ack MODE         answer to a login: accept (default), refuse (0xF3),\n"
        "                     sorry (\"SORRY\"), silent (no answer)\n"
        "  --fault NAME       inject a fault (repeatable): no-prompt, deny (\"Access\n"
        "                     Canceled!\"), ident-silent, ident-short, ident-split;\n"
        "                     in transfers (K counts blocks or packets from 1):\n"
        "                     bad-block:K, bad-block-always:K, stall:K, stall-always:K,\n"
        "                     garbage:K, nak:K, nak-always:K, lost:K, packet-wrong:K (the\n"
        "                     K-th upload packet acknowledged but kept with a byte changed);\n"
        "                     in the speed-dial and station-name tables (K counts records or\n"
        "                     stores from 1): record-bad:K, record-bad-always:K (a record the PC\n"
        "                     must refuse), record-stall:K, filler:K, record-split (every record\n"
        "                     in two parts), record-split:K (the K-th record in two parts),\n"
        "                     record-wrong:K (the K-th station record names station 9997,\n"
        "                     once), record-flip:K (the K-th record with one digit of its\n"
        "                     number or letter of its name changed, on the first read),\n"
        "                     record-flip-every:K (changed on every read, each time otherwise),\n"
        "                     table-silent, store-nak:K, store-nak-always:K, store-error:K,\n"
        "                     store-silent:K, store-wrong:K (the K-th store is acknowledged\n"
        "                     but kept with one character changed), store-no-text:K (kept with\n"
        "                     a name that is no text, sent so on every read);\n"
        "                     in programming by keyset: keys-silent:K (the switch stops after\n"
        "                     the K-th key: no answer, nothing stored)\n"
        "  --basic-size N     bytes of the basic database (default 49152)\n"
        "  --ext-size N       bytes of the extension database (default 8192)\n"
        "  --speed-fill PCT   percent of the speed-dial bins that hold a number (default 40)\n"
        "  --store-log FILE   append every table store received (hex) and its answer to FILE\n"
        "  --dump DIR         write basic.bin and ext.bin to DIR after every upload and at exit,\n"
        "                     speeddial.txt and stations.txt at start and after every store,\n"
        "                     and programs.txt (the values saved in programming, one\n"
        "                     PROGRAM|STATION|FIELD=VALUE a line) after every save\n"
        "                     (the ISDN switch's into DIR/isdn when there is a --pty too)\n"
        "  --isdn PORT        run a simulated ISDN network (remote CAPI) on 127.0.0.1:PORT\n"
        "                     (0: any free port)\n"
        "  --isdn-rate BPS    the B-channel's rate (default 64000; 0: frames cross at once)\n"
        "  --isdn-number N    the switch's number (default 0123): it answers for remote\n"
        "                     administration, its console and database inside the frames\n"
        "  --isdn-fault NAME  the switch: no-nego, service-nack, wrong-service, packet-fail:K,\n"
        "                     clear-negotiation, clear-data:K (it hangs up after K data frames);\n"
        "                     the network: b3-clear:K (the data channel drops after the\n"
        "                     caller's K-th frame, Reason_B3 0x3302, and the call is left up),\n"
        "                     refuse-connect (CONNECT_CONF Info 0x3009), refuse-b3\n"
        "                     (CONNECT_B3_CONF Info 0x3007), refuse-disconnect-b3\n"
        "                     (DISCONNECT_B3_CONF Info 0x2001, the call stays up),\n"
        "                     no-disconnect-ind (a DISCONNECT_REQ is confirmed, and its\n"
        "                     DISCONNECT_IND never comes) (repeatable). The network prints a\n"
        "                     line when it drops a data channel and when the caller's\n"
        "                     DISCONNECT_REQ follows (\"... N ms after ...\")\n"
        "  --capi20rc DIR     write DIR/.capi20rc naming the network (use DIR as HOME)\n"
        "  --key-log FILE     append every key code received in administration to FILE\n"
        "  --board-trace      print board trace lines on the console while nobody is in\n"
        "                     administration (calls on the boards of the database header)\n"
        "  --trace-interval MS  one trace line every MS milliseconds (default 250)\n"
        "  --trace-burst N    the first trace tick sends N lines back to back and the trace ends\n"
        "                     (a busy switch); their size and last line are printed on stdout\n"
        "  --upgrade SYSTEM   a TPX-12 or TPX-24W: the pty serves its maintenance port in download\n"
        "                     mode (the local software upgrade) instead of the administration\n"
        "                     port, and the ISDN switch grants the remote upgrade service;\n"
        "                     --seed chooses its installed software, --dump DIR receives\n"
        "                     first.bin and second.bin of its memory after an upgrade\n"
        "  --upgrade-version TEXT  its VERSION_INF text\n"
        "  --upgrade-fault NAME    nack:K, nack-always:K, silent:K, silent-always:K, stray:K,\n"
        "                     drop:K (K a block number; over ISDN the call is cleared there),\n"
        "                     packet-fail:K (ISDN), no-prompt, no-version, boot-mismatch,\n"
        "                     total-nack, clear-checksum, clear-restart (ISDN) (repeatable)\n"
        "  --modem            a Hayes data modem answers on the line first (AT commands, ATDT\n"
        "                     dials the switch: CONNECT 9600, then the switch's console, or\n"
        "                     with --shell its maintenance shell, fresh for every call)\n"
        "  --modem-fault NAME busy, no-answer, no-carrier, no-dialtone (how every dial ends),\n"
        "                     drop:SECONDS (the call goes down after that long in data mode)\n"
        "  --modem-ring MS    time from a dial to its result (default 1000)\n"
        "  --make-images DIR  write an image pair for --upgrade SYSTEM and --seed (first.bin,\n"
        "                     second.bin: its boot areas, new software elsewhere) and exit\n"
        "  --shell            the pty serves the maintenance shell (TpxDiag's side) instead of\n"
        "                     the administration port: a CR asks \"PASSWORD:\", then \"maint>\"\n"
        "  --shell-password TEXT  the shell's password (default tpx)\n"
        "  --shell-fault NAME silent (never answers), slow (answers 5 s late), split (prompts\n"
        "                     arrive in two writes) (repeatable)\n"
        "Signals: SIGINT, SIGTERM and SIGHUP end tpxsim. SIGUSR1 ends every injected fault\n"
        "(--fault, --ack, --modem-fault, --shell-fault, --upgrade-fault; --isdn-fault and the\n"
        "ISDN switch's from its next call on), writes the --dump files and prints\n"
        "\"tpxsim: faults ended\": the switch behaves from then on, in whatever state the\n"
        "faults left it.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    tpx::sim::SimConfig cfg;
    cfg.password = "1234";
    std::string link;
    std::string dumpDir;
    int isdnPort = -1;
    std::string isdnNumber = "0123";
    std::string capiHome;
    tpx::sim::IsdnSwitchFaults isdnFaults;
    tpx::sim::IsdnFaults networkFaults;
    std::string upgradeSystem, upgradeVersion, imagesDir;
    int isdnRate = 64000;
    tpx::sim::UpgradeFaults upgradeFaults;
    bool useModem = false;
    tpx::sim::ModemConfig modemCfg;
    bool shell = false;
    tpx::sim::ShellConfig shellCfg;
    int lineRate = 0;  // the rate the line must be set to (0: any)
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tpxsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-V" || (a == "--version" && i + 1 == argc)) {
            std::printf("tpxsim %s\n", TPX_VERSION);
            return 0;
        }
        try {
            if (a == "--pty") link = next();
            else if (a == "--baud") cfg.baud = std::stoi(next());
            else if (a == "--line-rate") lineRate = std::stoi(next());
            else if (a == "--model") cfg.model = std::stoi(next());
            else if (a == "--version") cfg.version = next();
            else if (a == "--nation") cfg.nation = static_cast<std::uint16_t>(std::stoul(next(), nullptr, 16));
            else if (a == "--password") cfg.password = next();
            else if (a == "--ext-memory") cfg.extensionMemory = true;
            else if (a == "--seed") cfg.seed = static_cast<std::uint32_t>(std::stoul(next()));
            else if (a == "--basic-size") cfg.database.basicSize = std::stoul(next());
            else if (a == "--ext-size") cfg.database.extSize = std::stoul(next());
            else if (a == "--dump") dumpDir = next();
            else if (a == "--key-log") cfg.keyLog = next();
            else if (a == "--board-trace") cfg.boardTrace = true;
            else if (a == "--trace-interval") cfg.traceIntervalMs = std::stoi(next());
            else if (a == "--trace-burst") cfg.traceBurst = std::stoi(next());
            else if (a == "--store-log") cfg.tables.storeLog = next();
            else if (a == "--speed-fill") {
                cfg.tables.speedFill = std::stoi(next());
                if (cfg.tables.speedFill < 0 || cfg.tables.speedFill > 100) throw std::invalid_argument("fill");
            }
            else if (a == "--upgrade") upgradeSystem = next();
            else if (a == "--upgrade-version") upgradeVersion = next();
            else if (a == "--make-images") imagesDir = next();
            else if (a == "--modem") useModem = true;
            else if (a == "--modem-ring") modemCfg.ringMs = std::stoi(next());
            else if (a == "--modem-fault") {
                const std::string f = next();
                using Call = tpx::sim::ModemConfig::Call;
                if (f == "busy") modemCfg.call = Call::Busy;
                else if (f == "no-answer") modemCfg.call = Call::NoAnswer;
                else if (f == "no-carrier") modemCfg.call = Call::NoCarrier;
                else if (f == "no-dialtone") modemCfg.call = Call::NoDialtone;
                else if (f.rfind("drop:", 0) == 0 && std::stoi(f.substr(5)) > 0) modemCfg.dropAfterSeconds = std::stoi(f.substr(5));
                else throw std::invalid_argument(f);
            }
            else if (a == "--shell") shell = true;
            else if (a == "--shell-password") shellCfg.password = next();
            else if (a == "--shell-fault") {
                std::string f = next();
                if (f == "silent") shellCfg.faults.silent = true;
                else if (f == "slow") shellCfg.faults.slow = true;
                else if (f == "split") shellCfg.faults.split = true;
                else throw std::invalid_argument(f);
            }
            else if (a == "--upgrade-fault") {
                std::string f = next();
                tpx::sim::UpgradeFaults& u = upgradeFaults;
                if (f == "no-prompt") u.noPrompt = true;
                else if (f == "no-version") u.noVersion = true;
                else if (f == "boot-mismatch") u.bootMismatch = true;
                else if (f == "total-nack") u.totalNack = true;
                else if (f == "clear-checksum") u.clearAtChecksum = true;
                else if (f == "clear-restart") u.clearAtRestart = true;
                else {
                    auto colon = f.find(':');
                    if (colon == std::string::npos) throw std::invalid_argument(f);
                    const std::string kind = f.substr(0, colon);
                    const int k = std::stoi(f.substr(colon + 1));
                    if (kind == "nack") u.nackBlock = k;
                    else if (kind == "nack-always") u.nackBlock = k, u.nackAlways = true;
                    else if (kind == "silent") u.silentBlock = k;
                    else if (kind == "silent-always") u.silentBlock = k, u.silentAlways = true;
                    else if (kind == "stray") u.strayBlock = k;
                    else if (kind == "drop") u.dropBlock = k;
                    else if (kind == "packet-fail") u.packetFailBlock = k;
                    else throw std::invalid_argument(f);
                }
            }
            else if (a == "--isdn") isdnPort = std::stoi(next());
            else if (a == "--isdn-number") isdnNumber = next();
            else if (a == "--isdn-rate") isdnRate = std::stoi(next());
            else if (a == "--capi20rc") capiHome = next();
            else if (a == "--isdn-fault") {
                std::string f = next();
                if (f == "no-nego") isdnFaults.noNegoStart = true;
                else if (f == "service-nack") isdnFaults.serviceNack = true;
                else if (f == "wrong-service") isdnFaults.wrongService = true;
                else if (f == "clear-negotiation") isdnFaults.clearInNegotiation = true;
                else if (f.rfind("packet-fail:", 0) == 0) isdnFaults.packetFailAt = std::stoi(f.substr(12));
                else if (f.rfind("clear-data:", 0) == 0) isdnFaults.clearAfterData = std::stoi(f.substr(11));
                else if (f.rfind("b3-clear:", 0) == 0) networkFaults.b3ClearAfterFrames = std::stoi(f.substr(9));
                else if (f == "refuse-connect") networkFaults.connectConfInfo = 0x3009;
                else if (f == "refuse-b3") networkFaults.b3ConfInfo = 0x3007;
                else if (f == "refuse-disconnect-b3") networkFaults.refuseDisconnectB3 = true;
                else if (f == "no-disconnect-ind") networkFaults.noDisconnectInd = true;
                else throw std::invalid_argument(f);
            }
            else if (a == "--ack") {
                std::string m = next();
                if (m == "accept") cfg.ack = tpx::sim::AckMode::Accept;
                else if (m == "refuse") cfg.ack = tpx::sim::AckMode::Refuse;
                else if (m == "sorry") cfg.ack = tpx::sim::AckMode::Sorry;
                else if (m == "silent") cfg.ack = tpx::sim::AckMode::Silent;
                else throw std::invalid_argument(m);
            } else if (a == "--fault") {
                std::string f = next();
                tpx::sim::SimFaults& faults = cfg.faults;
                if (f == "no-prompt") faults.noPrompt = true;
                else if (f == "deny") faults.deny = true;
                else if (f == "ident-silent") faults.identSilent = true;
                else if (f == "ident-short") faults.identShort = true;
                else if (f == "ident-split") faults.identSplit = true;
                else if (f == "record-split") cfg.tables.faults.split = true;
                else if (f == "table-silent") cfg.tables.faults.silent = true;
                else {
                    auto colon = f.find(':');
                    if (colon == std::string::npos) throw std::invalid_argument(f);
                    const std::string kind = f.substr(0, colon);
                    const int k = std::stoi(f.substr(colon + 1));
                    tpx::sim::TransferFaults& t = cfg.database.faults;
                    tpx::sim::TableFaults& tf = cfg.tables.faults;
                    if (kind == "record-split") tf.splitRecord = k;
                    else if (kind == "bad-block") t.badBlock = k;
                    else if (kind == "bad-block-always") t.badBlock = k, t.badEvery = true;
                    else if (kind == "stall") t.stallBlock = k;
                    else if (kind == "stall-always") t.stallBlock = k, t.stallEvery = true;
                    else if (kind == "garbage") t.garbageBlock = k;
                    else if (kind == "nak") t.nakPacket = k;
                    else if (kind == "nak-always") t.nakPacket = k, t.nakEvery = true;
                    else if (kind == "lost") t.lostAt = k;
                    else if (kind == "packet-wrong") t.wrongPacket = k;
                    else if (kind == "record-bad") tf.badRecord = k;
                    else if (kind == "record-bad-always") tf.badRecord = k, tf.badTimes = 1 << 30;
                    else if (kind == "record-stall") tf.stallRecord = k;
                    else if (kind == "filler") tf.fillerRecord = k;
                    else if (kind == "record-wrong") tf.wrongRecord = k;
                    else if (kind == "record-flip") tf.flipRecord = k;
                    else if (kind == "record-flip-every") tf.flipRecord = k, tf.flipEvery = true;
                    else if (kind == "store-nak") tf.nakStore = k;
                    else if (kind == "store-nak-always") tf.nakStore = k, tf.nakEvery = true;
                    else if (kind == "store-error") tf.errorStore = k;
                    else if (kind == "store-silent") tf.silentStore = k;
                    else if (kind == "store-wrong") tf.wrongStore = k;
                    else if (kind == "store-no-text") tf.noTextStore = k;
                    else if (kind == "keys-silent") faults.keysSilentAfter = k;
                    else throw std::invalid_argument(f);
                }
            }
            else if (a == "--help" || a == "-h") {
                usage(stdout);
                return 0;

            } else {
                std::fprintf(stderr, "tpxsim: unknown option %s\n", a.c_str());
                usage(stderr);
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "tpxsim: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    cfg.paceInput = true;  // a pseudo-terminal has no line rate of its own
    tpx::sim::UpgradeConfig ucfg;
    if (!upgradeSystem.empty()) {
        if (upgradeSystem != "TPX-12" && upgradeSystem != "TPX-24W") {
            std::fprintf(stderr, "tpxsim: --upgrade takes TPX-12 or TPX-24W\n");
            return 2;
        }
        ucfg.system = upgradeSystem == "TPX-24W" ? 1 : 0;
        ucfg.seed = cfg.seed;
        ucfg.baud = cfg.baud;
        ucfg.faults = upgradeFaults;
        ucfg.version = !upgradeVersion.empty() ? upgradeVersion : ucfg.system == 1 ? "TPX-24W V31" : "TPX-12 V2.5";
    }
    if (!useModem && (modemCfg.call != tpx::sim::ModemConfig::Call::Connect || modemCfg.dropAfterSeconds > 0)) {
        std::fprintf(stderr, "tpxsim: --modem-fault needs --modem\n");
        return 2;
    }
    // Folders the simulator is told to write into are made when missing.
    for (const std::string* dir : {&imagesDir, &dumpDir, &capiHome}) {
        std::error_code mk;
        if (!dir->empty()) std::filesystem::create_directories(*dir, mk);
        if (mk) {
            std::fprintf(stderr, "tpxsim: cannot create the folder %s: %s\n", dir->c_str(), mk.message().c_str());
            return 2;
        }
    }
    if (!imagesDir.empty()) {
        if (upgradeSystem.empty()) {
            std::fprintf(stderr, "tpxsim: --make-images needs --upgrade SYSTEM\n");
            return 2;
        }
        tpx::Bytes first, second;
        tpx::sim::LocalUpgradeSim::makeImages(ucfg.system, ucfg.seed, first, second);
        const bool ok = tpx::writeFileAtomically(std::filesystem::path(imagesDir) / "first.bin", tpx::toString(first)).ok() &&
                        tpx::writeFileAtomically(std::filesystem::path(imagesDir) / "second.bin", tpx::toString(second)).ok();
        if (!ok) {
            std::fprintf(stderr, "tpxsim: cannot write the images to %s\n", imagesDir.c_str());
            return 1;
        }
        return 0;
    }
    if ((link.empty() && isdnPort < 0) || cfg.baud < 0 || cfg.version.size() != 5 || cfg.traceIntervalMs < 1 || cfg.traceBurst < 0 ||
        (!upgradeSystem.empty() && link.empty() && isdnPort < 0)) {
        usage(stderr);
        return 2;
    }

    // Signals are taken by one thread with sigwait, so the loop stops cleanly. That thread
    // posts once and ends; it is joined before its loop goes away (a post still waking the
    // loop must not meet a destroyed one).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<tpx::sim::CapiNetwork> network;
    // The switch on the ISDN line: its own database (it lives on the network's thread).
    // With a pseudo-terminal too, the ISDN switch dumps into DIR/isdn.
    std::string isdnDump = dumpDir;
    if (!dumpDir.empty() && !link.empty()) {
        isdnDump = dumpDir + "/isdn";
        std::error_code mk;
        std::filesystem::create_directories(isdnDump, mk);
    }
    auto isdnSwitch = std::make_shared<tpx::sim::IsdnSwitch>(cfg, isdnFaults, isdnDump);
    // With --upgrade the switch on the ISDN line also grants the software upgrade service.
    if (!upgradeSystem.empty()) isdnSwitch->enableUpgrade(ucfg);
    isdnSwitch->setRate(isdnRate);
    // SIGUSR1 ends every injected fault; each mode adds its own part (and its dump).
    std::function<void()> endModeFaults;
    auto endFaults = [&] {
        isdnSwitch->endFaults();
        if (network) network->setFaults({});
        if (endModeFaults) endModeFaults();
        std::printf("tpxsim: faults ended\n");
        std::fflush(stdout);
    };
    if (isdnPort >= 0) {
        tpx::sim::IsdnConfig icfg;
        icfg.numbers[isdnNumber] = [isdnSwitch] { return isdnSwitch->answer(); };
        icfg.faults = networkFaults;
        icfg.note = [](const std::string& line) {
            std::printf("tpxsim: %s\n", line.c_str());
            std::fflush(stdout);
        };
        network = std::make_unique<tpx::sim::CapiNetwork>(icfg);
        tpx::SysStatus st = network->start(isdnPort);
        if (st.ok() && !capiHome.empty()) st = network->writeCapiConfig(capiHome);
        if (!st.ok()) {
            std::fprintf(stderr, "tpxsim: %s\n", st.message().c_str());
            return 1;
        }
        std::printf("tpxsim: ISDN network on 127.0.0.1:%d, number %s answers\n", network->port(), isdnNumber.c_str());
        std::fflush(stdout);
    }
    if (link.empty()) {
        std::atomic<bool> done{false};
        tpx::RealTimeLoop waitLoop;
        std::thread signals([&] {
            int sig = 0;
            while (sigwait(&stopSignals, &sig) == 0 && sig == SIGUSR1) waitLoop.post(endFaults);
            waitLoop.post([&] { done = true; });
        });
        waitLoop.waitUntil([&] { return done.load(); }, tpx::EventLoop::kForever);
        signals.join();
        network.reset();  // its thread stops before the counts are read
        std::printf("tpxsim: B-channel bytes out %llu in %llu\n", static_cast<unsigned long long>(isdnSwitch->bytesToPc()),
                    static_cast<unsigned long long>(isdnSwitch->bytesFromPc()));
        return 0;
    }

    tpx::SysStatus error;
    tpx::PtyPair pair = tpx::openPty(&error);
    if (pair.master < 0) {
        std::fprintf(stderr, "tpxsim: %s\n", error.message().c_str());
        return 1;
    }
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec)) std::filesystem::remove(link, ec);
    if (::symlink(pair.slavePath.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "tpxsim: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
        return 1;
    }

    // The slave's settings, as the program on it (or a server in front) set them. They are
    // read as each read comes off the line, on the reader's thread: a program that closes
    // restores the settings it found only once the simulator has read its last bytes.
    const int slaveSettings = ::dup(pair.slaveKeeper);
    std::atomic<std::uint64_t> wrongRate{0};
    std::atomic<int> lastRate{0};
    // Bytes that arrive while the line is at another rate are garbled (dropped).
    auto atLineRate = [&](tpx::ByteView in) {
        if (lineRate <= 0) return true;
        lastRate = tpx::customSpeed(slaveSettings);
        if (lastRate == lineRate) return true;
        wrongRate += in.size();
        return false;
    };
    tpx::RealTimeLoop loop;
    auto master = tpx::ptyMasterDevice(pair, loop, atLineRate);
    auto reportRate = [&] {
        if (lineRate > 0)
            std::printf("tpxsim: line rate %d baud, bytes garbled at another rate %llu\n", lastRate.load(),
                        static_cast<unsigned long long>(wrongRate.load()));
    };

    std::uint64_t bytesOut = 0, bytesIn = 0;
    std::uint64_t notTaken = 0;  // bytes the line would not take (no reader for a second)
    auto reportNotTaken = [&] {
        if (notTaken) std::printf("tpxsim: line bytes not taken %llu\n", static_cast<unsigned long long>(notTaken));
    };
    std::atomic<bool> stop{false};
    auto waitForSignal = [&] {
        std::thread signals([&] {
            int sig = 0;
            while (sigwait(&stopSignals, &sig) == 0 && sig == SIGUSR1) loop.post(endFaults);
            loop.post([&] { stop = true; });
        });
        loop.waitUntil([&] { return stop.load(); }, tpx::EventLoop::kForever);
        signals.join();
        master->close();
    };
    if (shell) {
        // The maintenance shell, TpxDiag's side of the switch.
        shellCfg.model = cfg.model;
        shellCfg.version = cfg.version;
        shellCfg.baud = cfg.baud;
        shellCfg.seed = cfg.seed;
        auto toPc = [&](tpx::ByteView out) {
            bytesOut += out.size();
            if (!master->writeAll(out, 1000).ok()) notTaken += out.size();
        };
        std::unique_ptr<tpx::sim::HayesModemSim> modem;
        auto shellOut = [&](tpx::ByteView out) {
            if (modem) modem->fromSwitch(out);
            else toPc(out);
        };
        auto sh = std::make_unique<tpx::sim::MaintShellSim>(loop, shellCfg, shellOut);
        std::size_t earlierLines = 0;  // of the shells of earlier calls
        if (useModem)
            modem = std::make_unique<tpx::sim::HayesModemSim>(
                loop, modemCfg, toPc, [&](tpx::ByteView in) { sh->receive(in); },
                [&] {
                    // Every call finds the shell asleep, as a port that starts afresh.
                    earlierLines += sh->commandLines().size();
                    sh = std::make_unique<tpx::sim::MaintShellSim>(loop, shellCfg, shellOut);
                });
        master->startReading(
            [&](tpx::ByteView in) {
                bytesIn += in.size();
                if (modem) modem->fromHost(in);
                else sh->receive(in);
            },
            [](int) {});
        endModeFaults = [&] {
            shellCfg.faults = {};
            sh->clearFaults();
            if (modem) modem->clearFaults();
        };
        std::printf("tpxsim: %s maintenance shell on %s -> %s at %d baud%s\n", tpx::sim::modelName(cfg.model).c_str(),
                    link.c_str(), master->name().c_str(), cfg.baud, modem ? " behind a Hayes modem" : "");
        std::fflush(stdout);
        waitForSignal();
        std::printf("tpxsim: shell lines %zu, line bytes out %llu in %llu\n", earlierLines + sh->commandLines().size(),
                    static_cast<unsigned long long>(bytesOut), static_cast<unsigned long long>(bytesIn));
        if (modem) std::printf("tpxsim: modem calls %d, last number %s\n", modem->calls(), modem->lastNumber().c_str());
        reportNotTaken();
        reportRate();
        std::filesystem::remove(link, ec);
        return 0;
    }
    if (!upgradeSystem.empty()) {
        // The maintenance port in download mode.
        tpx::sim::LocalUpgradeSim up(loop, ucfg, [&](tpx::ByteView out) {
            bytesOut += out.size();
            (void)master->writeAll(out, 1000);
        });
        tpx::sim::PacedOutput input(loop, cfg.baud, 10, [&](tpx::ByteView in) { up.receive(in); });
        bool dumped = false;
        auto dumpRom = [&] {
            if (dumpDir.empty()) return;
            const std::filesystem::path d(dumpDir);
            if (!tpx::writeFileAtomically(d / "first.bin", tpx::toString(up.rom(0))).ok() ||
                !tpx::writeFileAtomically(d / "second.bin", tpx::toString(up.rom(1))).ok())
                std::fprintf(stderr, "tpxsim: cannot write the dump to %s\n", dumpDir.c_str());
        };
        master->startReading(
            [&](tpx::ByteView in) {
                bytesIn += in.size();
                input.write(in);
            },
            [](int) {});
        loop.setTimer(1, 200, [&] {
            if (up.upgraded() && !dumped) {
                dumped = true;
                dumpRom();
            }
        });
        endModeFaults = [&] {
            up.clearFaults();
            dumpRom();
        };
        std::printf("tpxsim: %s download mode on %s -> %s at %d baud\n", upgradeSystem.c_str(), link.c_str(),
                    master->name().c_str(), cfg.baud);
        std::fflush(stdout);
        waitForSignal();
        dumpRom();
        std::printf("tpxsim: blocks stored %d, restarts %d, checksums refused %d\n", up.blocksStored(), up.restarts(),
                    up.checksumsRefused());
        std::printf("tpxsim: line bytes out %llu in %llu\n", static_cast<unsigned long long>(bytesOut),
                    static_cast<unsigned long long>(bytesIn));
        reportRate();
        std::filesystem::remove(link, ec);
        return 0;
    }
    auto toPc = [&](tpx::ByteView out) {
        // No program on the line: what the switch says is lost, as on a real port (a board
        // trace would otherwise fill the pseudo-terminal and stall the switch).
        bytesOut += out.size();
        if (!master->writeAll(out, 1000).ok()) {
            notTaken += out.size();
            master->purge();
        }
    };
    std::unique_ptr<tpx::sim::HayesModemSim> modem;
    cfg.onTraceBurst = [](std::size_t bytes, const std::string& last) {
        std::printf("tpxsim: board trace burst of %zu bytes, last line: %s\n", bytes, last.c_str());
        std::fflush(stdout);
    };
    tpx::sim::SwitchSim sim(loop, cfg, [&](tpx::ByteView out) {
        if (modem) modem->fromSwitch(out);
        else toPc(out);
    });
    if (useModem)
        modem = std::make_unique<tpx::sim::HayesModemSim>(
            loop, modemCfg, toPc, [&](tpx::ByteView in) { sim.receive(in); }, [&] { sim.resetPort(); });
    int stored = 0;
    int tableStores = 0;
    auto dump = [&] {
        if (dumpDir.empty()) return;
        const bool ok = sim.database().dump(dumpDir) && sim.tables().dump(dumpDir) &&
                        tpx::writeFileAtomically(std::filesystem::path(dumpDir) / "programs.txt",
                                                 sim.keyset().memoryText()).ok();
        if (!ok) std::fprintf(stderr, "tpxsim: cannot write the dump to %s\n", dumpDir.c_str());
    };
    // A save in programming shows in the dump at once.
    int saves = 0;
    loop.setTimer(1, 100, [&] {
        if (sim.keyset().saves() == saves) return;
        saves = sim.keyset().saves();
        dump();
    });
    dump();
    master->startReading(
        [&](tpx::ByteView in) {
            bytesIn += in.size();
            if (modem) modem->fromHost(in);
            else sim.receive(in);
            // After an upload (packets stored and the transfer over) the dump follows.
            if (sim.database().packetsStored() != stored && !sim.database().active()) {
                stored = sim.database().packetsStored();
                dump();
            }
            if (sim.tables().stores() != tableStores) {
                tableStores = sim.tables().stores();
                dump();
            }
        },
        [](int) {});

    endModeFaults = [&] {
        sim.clearFaults();
        if (modem) modem->clearFaults();
        dump();
    };
    std::printf("tpxsim: %s serving %s -> %s at %d baud%s\n", tpx::sim::modelName(cfg.model).c_str(),
                link.c_str(), master->name().c_str(), cfg.baud, modem ? " behind a Hayes modem" : "");
    std::fflush(stdout);
    waitForSignal();
    dump();
    std::printf("tpxsim: table records sent %d, stores %d, refused %d\n", sim.tables().recordsSent(),
                sim.tables().stores(), sim.tables().storesRefused());
    std::printf("tpxsim: line bytes out %llu in %llu\n", static_cast<unsigned long long>(bytesOut),
                static_cast<unsigned long long>(bytesIn));
    reportNotTaken();
    reportRate();
    std::filesystem::remove(link, ec);
    return 0;
}
