// What the two consoles cost at line rate: TpxDiag's console view and TpxAdmin's terminal
// view, each in its real main window (offscreen), fed by tpxsim on a pseudo-terminal.
//
//   bench_console_views [diag|admin|both] [SECONDS] [HIGHEST-BAUD]
//   bench_console_views open [MB]
//
// TpxDiag logs in to tpxsim's maintenance shell and types "trace N"; TpxAdmin opens its
// link to a switch whose board trace comes as one burst of lines. At each rate the text
// takes about SECONDS (default 8) of line time; the run ends when its last line shows.
// Reported: the CPU the whole program used meanwhile (reader thread included), per MB and as
// a share of one core, and how late the last line showed after the line time. A rate "keeps
// up" when the last line shows within 5 % (at least 0.3 s) of the line time and the line
// took every byte (tpxsim says when a write waited a second in vain). The rate doubles from
// 115200 baud until a view no longer keeps up (or 14745600 baud, far beyond any serial port).
//
// "open" writes two captures of MB megabytes (default 100), one of call trace records and one
// of nothing but carriage returns, and reports how long TpxDiag takes to open and show each
// and how much memory that takes at its peak, and the same for tpx capture show.
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/ui/mainframe.h"
#include "tpxdiag/ui/diagview.h"
#include "tpxdiag/ui/mainframe.h"

#include "cputime.h"

using namespace tpx;

namespace {

using bench::cpuSeconds;

struct Result {
    bool done = false;
    bool tookAll = true;
    double bytes = 0;
    double wall = 0;
    double cpu = 0;
    double lineTime = 0;
};

// tpxsim on DIR/com1 with `args`; its stdout is kept.
class Sim {
public:
    Sim(const QString& link, const QStringList& args) {
        QFile::remove(link);
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start(QString(TPX_BIN_DIR) + "/tpxsim", QStringList{"--pty", link} + args);
        proc_.waitForStarted(5000);
        for (int i = 0; i < 200 && !QFileInfo::exists(link); ++i) QTest::qWait(20);
    }
    ~Sim() { stop(); }
    // Ends tpxsim; true when the line took every byte it was given.
    bool stop() {
        if (proc_.state() == QProcess::NotRunning) return tookAll_;
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) proc_.kill();
        tookAll_ = !out().contains("not taken");
        return tookAll_;
    }
    QString out() {
        out_ += QString::fromUtf8(proc_.readAllStandardOutput());
        return out_;
    }

private:
    QProcess proc_;
    QString out_;
    bool tookAll_ = true;
};

// Runs the event loop as the program does until `done` holds, looking every 50 ms; false
// after `limitMs`. (QTest::qWait sleeps between its rounds of events, which would gather
// chunks the program's own loop takes one by one.)
bool waitFor(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    bool ok = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) ok = true;
        else if (t.elapsed() <= limitMs) return;
        loop.quit();
    });
    look.start(50);
    loop.exec();
    return ok;
}

// Answers the password dialog of TpxDiag whenever it comes up.
void answerPasswords() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "dialog136") return;
        w->findChild<QLineEdit*>("1021")->setText("tpx");
        w->findChild<QAbstractButton*>("1")->click();
    });
    timer->start(20);
}

// One trace record of tpxsim's shell is 52 bytes with its CR LF.
constexpr int kRecordBytes = 52;

Result runDiag(const QString& dir, int baud, double seconds) {
    const QString start = dir + "/diag";
    QDir(start).removeRecursively();
    QDir().mkpath(start);
    QFile::copy(QString(TPX_SOURCE_DATA_DIR) + "/tpxdiag/CmdConf.txt", start + "/CmdConf.txt");
    {
        QSettings p("TPX PC Applications", "TpxDiag");
        p.setValue("SerialPort/CommPort", 0);
        p.setValue("SerialPort/BaudRate", 115200);
        p.setValue("SerialPort/DataBits", 8);
        p.setValue("SerialPort/StopBits", 0);
        p.setValue("SerialPort/Parity", 0);
        p.setValue("SerialPort/Flow", 0);
    }
    Sim sim(dir + "/com1", {"--shell", "--baud", QString::number(baud)});
    Result r;
    diag::CMainFrame frame(start.toStdString());
    if (!frame.create()) return r;
    frame.resize(900, 650);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame)) return r;
    frame.runCommand(diag::kCmdSerialConnect);
    auto tail = [&frame](std::size_t n) {
        const std::string& c = frame.shell().console().capture();
        return c.size() > n ? c.substr(c.size() - n) : c;
    };
    if (!waitFor([&] { return tail(7) == "maint> "; }, 10000)) return r;
    waitFor([] { return false; }, 300);
    if (baud == 115200) {
        // What the window costs with the link open and nothing arriving: the floor under
        // the figures below.
        const double cpu0 = cpuSeconds();
        waitFor([] { return false; }, 3000);
        std::printf("TpxDiag console   idle, link open: CPU %.3f s in 3 s = %.2f %% of a core\n", cpuSeconds() - cpu0,
                    100 * (cpuSeconds() - cpu0) / 3);
        std::fflush(stdout);
    }

    const int records = std::max(200, int(seconds * baud / 10 / kRecordBytes));
    r.bytes = double(records) * kRecordBytes + 60;
    r.lineTime = r.bytes * 10 / baud;
    auto* edit = frame.findChild<QLineEdit*>("1022");
    edit->setText(QString("trace %1").arg(records));
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    QTest::keyClick(edit, Qt::Key_Return);
    r.done = waitFor([&] { return tail(40).find("End of trace.") != std::string::npos; }, int(r.lineTime * 1000) + 60000);
    r.wall = clock.elapsed() / 1000.0;
    r.cpu = cpuSeconds() - cpu0;
    frame.close();
    r.tookAll = sim.stop();
    return r;
}

Result runAdmin(const QString& dir, int baud, double seconds) {
    // A board trace line is about 29 bytes.
    const int lines = std::max(200, int(seconds * baud / 10 / 29));
    Sim sim(dir + "/com1", {"--baud", QString::number(baud), "--password", "", "--board-trace", "--trace-interval",
                            "1500", "--trace-burst", QString::number(lines)});
    Result r;
    admin::CMainFrame frame((dir + "/home").toStdString());
    frame.resize(900, 650);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame)) return r;
    frame.runCommand(admin::kCmdPort);
    if (!frame.shell().link().serialOpen()) return r;
    QString last;
    if (!waitFor(
            [&] {
                const QString out = sim.out();
                const int at = out.indexOf("board trace burst of ");
                if (at < 0 || !out.mid(at).contains('\n')) return false;
                const QString line = out.mid(at).section('\n', 0, 0);
                r.bytes = line.section(' ', 4, 4).toDouble();
                last = line.section("last line: ", 1);
                return true;
            },
            10000))
        return r;
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    r.lineTime = r.bytes * 10 / baud;
    const std::string want = last.toStdString() + "\r\n";
    r.done = waitFor(
        [&] {
            const std::string& t = frame.shell().terminal().text();
            return t.size() >= want.size() && t.compare(t.size() - want.size(), want.size(), want) == 0;
        },
        int(r.lineTime * 1000) + 60000);
    r.wall = clock.elapsed() / 1000.0;
    r.cpu = cpuSeconds() - cpu0;
    frame.close();
    r.tookAll = sim.stop();
    return r;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
    return 0;
}

// Starts the peak (VmHWM) afresh from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeCapture(const std::string& path, std::size_t bytes, bool onlyCrs) {
    std::ofstream out(path, std::ios::binary);
    const unsigned char header[7] = {0xFF, 0xFF, 0xFF, std::uint8_t(bytes), std::uint8_t(bytes >> 8),
                                     std::uint8_t(bytes >> 16), std::uint8_t(bytes >> 24)};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::string piece;
    for (int i = 0; piece.size() < (1 << 20); ++i)
        piece += onlyCrs ? std::string(64, '\r')
                         : "09:" + std::to_string(10 + i % 50) + ":12.345  STN 2" + std::to_string(10 + i % 54) +
                               "  ANSWER    CO  7  0001234567\r\n";
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = std::min(left, piece.size());
        out.write(piece.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

int runOpen(const QString& dir, int mb) {
    const QString start = dir + "/open";
    QDir().mkpath(start);
    QFile::copy(QString(TPX_SOURCE_DATA_DIR) + "/tpxdiag/CmdConf.txt", start + "/CmdConf.txt");
    for (bool crs : {false, true}) {
        const QString path = start + (crs ? "/crs.dat" : "/records.dat");
        const std::size_t bytes = std::size_t(mb) << 20;
        writeCapture(path.toStdString(), bytes, crs);
        const char* what = crs ? "carriage returns" : "call trace records";
        {
            diag::CMainFrame frame(start.toStdString());
            if (!frame.create()) return 1;
            frame.resize(900, 650);
            frame.show();
            if (!QTest::qWaitForWindowExposed(&frame)) return 1;
            QCoreApplication::processEvents();
            resetPeak();
            const long before = statusKb("VmRSS:");
            QElapsedTimer clock;
            clock.start();
            if (!frame.openFile(path)) return 1;
            frame.view()->flush();
            frame.view()->viewport()->repaint();
            const double secs = clock.elapsed() / 1000.0;
            const double peak = (statusKb("VmHWM:") - before) / 1024.0;
            std::printf("TpxDiag opens %d MB of %s: %.2f s to the screen, %.0f MB more memory at the peak (%.2f x the "
                        "file)\n",
                        mb, what, secs, peak, peak / mb);
            std::fflush(stdout);
        }
        // GNU time starts tpx from its own small process and reports tpx's peak alone: the
        // peak wait4 gives for a child spawned from here counts this process's pages too.
        QElapsedTimer clock;
        clock.start();
        const std::string tpx = std::string(TPX_BIN_DIR) + "/tpx", file = path.toStdString();
        const std::string timer = "/usr/bin/time", peakFile = (start + "/peak.txt").toStdString();
        const bool timed = ::access(timer.c_str(), X_OK) == 0;
        std::vector<std::string> words;
        if (timed) words = {timer, "-f", "%M", "-o", peakFile};
        for (const std::string& w : {tpx, std::string("capture"), std::string("show"), file}) words.push_back(w);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
        int status = 0;
        rusage used{};
        wait4(pid, &status, 0, &used);
        posix_spawn_file_actions_destroy(&actions);
        double peakMb = used.ru_maxrss / 1024.0;
        if (timed) {
            std::ifstream in(peakFile);
            long kb = 0;
            if (in >> kb) peakMb = kb / 1024.0;
        }
        std::printf("tpx capture show %d MB of %s: %.2f s, %.0f MB of memory at the peak%s, exit %d\n", mb, what,
                    clock.elapsed() / 1000.0, peakMb, timed ? "" : " (with this program's own)", WEXITSTATUS(status));
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
    qputenv("TPX_HOME", (tmp.path() + "/home").toUtf8());
    qputenv("TPX_COM1", (tmp.path() + "/com1").toUtf8());
    QApplication app(argc, argv);
    const QString which = argc > 1 ? argv[1] : "both";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 8;
    const int highest = argc > 3 ? std::atoi(argv[3]) : 14745600;
    if (!seedHome((tmp.path() + "/home").toStdString(), shippedDataDir()).ok()) return 1;
    QDir::setCurrent(tmp.path());
    MessageBox::setAnswerer([](const MessageBox::Shown& s) {
        return s.buttons == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
    });
    answerPasswords();
    if (which == "open") return runOpen(tmp.path(), argc > 2 ? std::atoi(argv[2]) : 100);

    int failed = 0;
    for (const std::string_view view : {"diag", "admin"}) {
        if (which != "both" && which != QString::fromLatin1(view.data(), view.size())) continue;
        const char* name = view == "diag" ? "TpxDiag console " : "TpxAdmin terminal";
        int keptUpTo = 0;
        for (int baud = 115200; baud <= highest; baud *= 2) {
            const Result r = view == "diag" ? runDiag(tmp.path(), baud, seconds) : runAdmin(tmp.path(), baud, seconds);
            if (!r.done) {
                std::printf("%s %8d baud: the last line never showed\n", name, baud);
                ++failed;
                break;
            }
            const double late = r.wall - r.lineTime;
            const bool keptUp = r.tookAll && late <= std::max(0.3, 0.05 * r.lineTime);
            std::printf("%s %8d baud: %7.0f kB in %5.2f s (line time %5.2f s, %+.2f s): CPU %5.2f s = %5.1f %% of a "
                        "core, %5.2f CPU s per MB%s%s\n",
                        name, baud, r.bytes / 1000, r.wall, r.lineTime, late, r.cpu, 100 * r.cpu / r.wall,
                        r.cpu / (r.bytes / 1e6), keptUp ? "" : "  (late)", r.tookAll ? "" : "  (bytes lost)");
            std::fflush(stdout);
            if (!keptUp) break;
            keptUpTo = baud;
        }
        std::printf("%s keeps up with %d baud\n", name, keptUpTo);
    }
    return failed ? 1 : 0;
}
