// tpxsim: a simulated TPX switch on a pseudo-terminal.
//
//   tpxsim --pty LINK [--baud N] [--model CODE] [--version TEXT] [--nation HEX]
//          [--password DIGITS] [--ext-memory] [--seed N] [faults]
//   tpxsim --isdn PORT [--isdn-number NUMBER] [--capi20rc DIR]
//   tpxsim --pty LINK --shell [--shell-password TEXT] [--shell-fault NAME]...
//
// LINK becomes a symbolic link to the pseudo-terminal's slave; point a program's COM port
// at it (TPX_COM1=LINK). --isdn runs a simulated ISDN network that libcapi20 reaches
// through DIR/.capi20rc. Runs until SIGINT or SIGTERM, then removes LINK. The options, their
// checks and the help are in sim/options.h; a command line it refuses ends here with one
// line on stderr and status 2.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/realtimeloop.h"
#include "platform/customspeed.h"
#include "platform/pty.h"
#include "sim/isdn/capinetwork.h"
#include "sim/hayesmodem.h"
#include "sim/isdn/switchparty.h"
#include "sim/localupgrade.h"
#include "sim/maintshell.h"
#include "sim/options.h"
#include "sim/pacedoutput.h"
#include "sim/switchsim.h"

int main(int argc, char** argv) {
    const tpx::sim::CommandLine command = tpx::sim::readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.then) {
        case tpx::sim::CommandLine::Then::Refuse:
            std::fprintf(stderr, "tpxsim: %s\n", command.error.c_str());
            return 2;
        case tpx::sim::CommandLine::Then::Help:
        case tpx::sim::CommandLine::Then::Version: {
            const std::string text = command.then == tpx::sim::CommandLine::Then::Help
                                         ? tpx::sim::helpText()
                                         : std::string("tpxsim ") + TPX_VERSION + "\n";
            if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "tpxsim: standard output: %s\n", std::strerror(errno));
                return 1;
            }
            return 0;
        }
        case tpx::sim::CommandLine::Then::Run: break;
    }
    // Every value, and how they go together, is checked already (sim/options.h).
    tpx::sim::SimOptions o = command.options;
    tpx::sim::SimConfig& cfg = o.sim;
    const std::string& link = o.link;
    const std::string& dumpDir = o.dumpDir;
    cfg.paceInput = true;  // a pseudo-terminal has no line rate of its own
    tpx::sim::UpgradeConfig ucfg;
    if (!o.upgradeSystem.empty()) {
        ucfg.system = o.upgradeSystem == "TPX-24W" ? 1 : 0;
        ucfg.seed = cfg.seed;
        ucfg.baud = cfg.baud;
        ucfg.faults = o.upgradeFaults;
        ucfg.version = !o.upgradeVersion.empty() ? o.upgradeVersion : ucfg.system == 1 ? "TPX-24W V31" : "TPX-12 V2.5";
    }
    // Folders the simulator is told to write into are made when missing.
    for (const std::string* dir : {&o.imagesDir, &o.dumpDir, &o.capiHome}) {
        std::error_code mk;
        if (!dir->empty()) std::filesystem::create_directories(*dir, mk);
        if (mk) {
            std::fprintf(stderr, "tpxsim: cannot create the folder %s: %s\n", dir->c_str(), mk.message().c_str());
            return 2;
        }
    }
    if (!o.imagesDir.empty()) {
        tpx::Bytes first, second;
        tpx::sim::LocalUpgradeSim::makeImages(ucfg.system, ucfg.seed, first, second);
        const std::filesystem::path images(o.imagesDir);
        const bool ok = tpx::writeFileAtomically(images / "first.bin", tpx::toString(first)).ok() &&
                        tpx::writeFileAtomically(images / "second.bin", tpx::toString(second)).ok();
        if (!ok) {
            std::fprintf(stderr, "tpxsim: cannot write the images to %s\n", o.imagesDir.c_str());
            return 1;
        }
        return 0;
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
    auto isdnSwitch = std::make_shared<tpx::sim::IsdnSwitch>(cfg, o.isdnFaults, isdnDump);
    // With --upgrade the switch on the ISDN line also grants the software upgrade service.
    if (!o.upgradeSystem.empty()) isdnSwitch->enableUpgrade(ucfg);
    isdnSwitch->setRate(o.isdnRate);
    // SIGUSR1 ends every injected fault; each mode adds its own part (and its dump).
    std::function<void()> endModeFaults;
    auto endFaults = [&] {
        isdnSwitch->endFaults();
        if (network) network->setFaults({});
        if (endModeFaults) endModeFaults();
        std::printf("tpxsim: faults ended\n");
        std::fflush(stdout);
    };
    if (o.isdnPort >= 0) {
        tpx::sim::IsdnConfig icfg;
        icfg.numbers[o.isdnNumber] = [isdnSwitch] { return isdnSwitch->answer(); };
        icfg.faults = o.networkFaults;
        icfg.note = [](const std::string& line) {
            std::printf("tpxsim: %s\n", line.c_str());
            std::fflush(stdout);
        };
        network = std::make_unique<tpx::sim::CapiNetwork>(icfg);
        tpx::SysStatus st = network->start(o.isdnPort);
        if (st.ok() && !o.capiHome.empty()) st = network->writeCapiConfig(o.capiHome);
        if (!st.ok()) {
            std::fprintf(stderr, "tpxsim: %s\n", st.message().c_str());
            return 1;
        }
        std::printf("tpxsim: ISDN network on 127.0.0.1:%d, number %s answers\n", network->port(), o.isdnNumber.c_str());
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
        if (o.lineRate <= 0) return true;
        lastRate = tpx::customSpeed(slaveSettings);
        if (lastRate == o.lineRate) return true;
        wrongRate += in.size();
        return false;
    };
    tpx::RealTimeLoop loop;
    auto master = tpx::ptyMasterDevice(pair, loop, atLineRate);
    auto reportRate = [&] {
        if (o.lineRate > 0)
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
    if (o.shell) {
        // The maintenance shell, TpxDiag's side of the switch.
        o.shellConfig.model = cfg.model;
        o.shellConfig.version = cfg.version;
        o.shellConfig.baud = cfg.baud;
        o.shellConfig.seed = cfg.seed;
        auto toPc = [&](tpx::ByteView out) {
            bytesOut += out.size();
            if (!master->writeAll(out, 1000).ok()) notTaken += out.size();
        };
        std::unique_ptr<tpx::sim::HayesModemSim> modem;
        auto shellOut = [&](tpx::ByteView out) {
            if (modem) modem->fromSwitch(out);
            else toPc(out);
        };
        auto sh = std::make_unique<tpx::sim::MaintShellSim>(loop, o.shellConfig, shellOut);
        std::size_t earlierLines = 0;  // of the shells of earlier calls
        if (o.modem)
            modem = std::make_unique<tpx::sim::HayesModemSim>(
                loop, o.modemConfig, toPc, [&](tpx::ByteView in) { sh->receive(in); },
                [&] {
                    // Every call finds the shell asleep, as a port that starts afresh.
                    earlierLines += sh->commandLines().size();
                    sh = std::make_unique<tpx::sim::MaintShellSim>(loop, o.shellConfig, shellOut);
                });
        master->startReading(
            [&](tpx::ByteView in) {
                bytesIn += in.size();
                if (modem) modem->fromHost(in);
                else sh->receive(in);
            },
            [](int) {});
        endModeFaults = [&] {
            o.shellConfig.faults = {};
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
    if (!o.upgradeSystem.empty()) {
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
        std::printf("tpxsim: %s download mode on %s -> %s at %d baud\n", o.upgradeSystem.c_str(), link.c_str(),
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
    if (o.modem)
        modem = std::make_unique<tpx::sim::HayesModemSim>(
            loop, o.modemConfig, toPc, [&](tpx::ByteView in) { sim.receive(in); }, [&] { sim.resetPort(); });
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
