// The mail gateway's reads against many mailboxes: a full read, the fast test with nothing
// changed and a change read after one new message, each repeated and reported as its median,
// for 1,000 and for 100 messages per mailbox, with inotify and with change times.
//
//   bench_mailboxscan [--mailboxes N] [--repeat R] [--keep]
#include "agentq5/agentq5.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Sorting a copy leaves the caller's samples alone. For an even count it takes the upper middle
// (four values give index 2), and it gives 0 when there are no samples.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Failures of mkdir are ignored, including a folder that already exists; a bad path only shows
// later, when Touch cannot create a message.
void MakeMaildir(const std::string& path)
{
    ::mkdir(path.c_str(), 0700);
    for (const char* sub : {"/cur", "/new", "/tmp"})
        ::mkdir((path + sub).c_str(), 0700);
}

// Empty files are enough: the gateway never opens a message.
bool Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Half in new/, half in cur/ of which every fourth is seen.
bool FillMailbox(const std::string& maildir, int messages)
{
    char name[128];
    // Even i goes to new/ and odd i to cur/ with the ":2," suffix. "S" is added when i % 4 == 1,
    // so i=1 is seen and i=3 is not, and a quarter of all messages carry S. Names embed i, so they
    // are unique within a mailbox.
    for (int i = 0; i < messages; ++i) {
        if (i % 2 == 0)
            std::snprintf(name, sizeof name, "%s/new/17%08d.M%dP1.bench", maildir.c_str(), i, i);
        else
            std::snprintf(name, sizeof name, "%s/cur/17%08d.M%dP1.bench:2,%s", maildir.c_str(), i, i,
                          i % 4 == 1 ? "S" : "");
        if (!Touch(name))
            return false;
    }
    return true;
}

void RemoveTree(const std::string& path)
{
    // Links are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

struct Figures {
    double fullRead = 0;
    double fastTest = 0;
    double changeRead = 0;
    unsigned waiting = 0;
};

// Runs one read of the given mode into the list at *first. A nonzero result is printed and passed
// back so the caller can stop.
int Read(int32_t mode, AQ5_Mailbox** first)
{
    AQ5_Params params{};
    params.Mode = mode;
    const int result = NactiZmenyVeSchrankach(first, &params);
    if (result != 0)
        std::fprintf(stderr, "bench: read failed with %d\n", result);
    return result;
}

// The steps run in a fixed order: initialise, timed full reads, one untimed change read, fast
// tests that must find nothing, then timed change reads after one delivered message each. Any
// failure or wrong answer returns false.
bool Measure(const std::string& config, const std::string& work, const std::vector<std::string>& maildirs, int repeat,
             Figures& figures)
{
    if (InicializaceQ5Komunikace(config.c_str(), "bench", work.c_str(), "") != 0) {
        std::fprintf(stderr, "bench: initialisation failed\n");
        return false;
    }
    std::vector<double> full;
    AQ5_Mailbox* first = nullptr;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        if (Read(AQ5_MODE_ALL, &first) != 0)
            return false;
        PotvrdPreneseniZmenVeSchrankach(&first);
        // The confirmation call sits inside the timed span, so each full-read figure covers the
        // read and its confirmation.
        full.push_back(Milliseconds(Clock::now() - start));
    }
    // The waiting count is the sum of Texts over the list left by the last full read.
    figures.waiting = 0;
    for (const AQ5_Mailbox* mailbox = first; mailbox != nullptr; mailbox = mailbox->Next)
        figures.waiting += mailbox->Texts;
    // Change times of folders changed a moment ago are not trusted yet: let them age.
    ::usleep(300 * 1000);
    // This change read is neither timed nor checked. It runs before the fast tests, which fail on
    // any reported change.
    Read(AQ5_MODE_CHANGES, &first);
    PotvrdPreneseniZmenVeSchrankach(&first);

    std::vector<double> fast;
    // Ten fast tests per repeat. No file changed since the last read, so a nonzero result ends the
    // measurement.
    for (int i = 0; i < repeat * 10; ++i) {
        const auto start = Clock::now();
        const int changed = RychlyTestZmenVeSchrankach();
        fast.push_back(Milliseconds(Clock::now() - start));
        if (changed != 0) {
            std::fprintf(stderr, "bench: the fast test saw a change where there was none\n");
            return false;
        }
    }

    std::vector<double> change;
    // Static, so the counter keeps running across both Measure calls on the same maildirs, and the
    // inotify and change-time runs never deliver the same file name twice.
    static int delivered = 0;
    for (int i = 0; i < repeat * 4; ++i) {
        // Multiplying by 37 spreads deliveries over the mailboxes. With 200 mailboxes, i=0,1,2
        // give boxes 0, 37 and 74, and i=6 gives 222 % 200 = 22.
        const std::string& maildir = maildirs[static_cast<size_t>(i * 37) % maildirs.size()];
        Touch(maildir + "/new/18" + std::to_string(delivered++) + ".M1P2.bench-new");
        // The fast test must notice the new file first; only the change read after it is timed.
        if (RychlyTestZmenVeSchrankach() == 0) {
            std::fprintf(stderr, "bench: the fast test missed a new message\n");
            return false;
        }
        const auto start = Clock::now();
        if (Read(AQ5_MODE_CHANGES, &first) != 0)
            return false;
        PotvrdPreneseniZmenVeSchrankach(&first);
        change.push_back(Milliseconds(Clock::now() - start));
        // An empty list after the change read means the delivered message was not reported.
        if (first == nullptr) {
            std::fprintf(stderr, "bench: the change read missed a new message\n");
            return false;
        }
    }
    DeInicializaceQ5Komunikace();
    // Each median comes from repeat, repeat*10 and repeat*4 samples respectively.
    figures.fullRead = Median(full);
    figures.fastTest = Median(fast);
    figures.changeRead = Median(change);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int mailboxes = 200;
    int repeat = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mailboxes") == 0 && i + 1 < argc)
            mailboxes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_mailboxscan [--mailboxes N] [--repeat R] [--keep]\n");
            return 1;
        }
    }
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created folder.
    char pattern[] = "/tmp/aq5bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string root = pattern;
    std::printf("# %d mailboxes in %s; medians of %d full reads, %d fast tests, %d change reads\n", mailboxes,
                root.c_str(), repeat, repeat * 10, repeat * 4);
    std::printf("%-9s %-12s %9s %12s %14s %15s\n", "messages", "watch", "waiting", "full read", "fast test",
                "change read");
    bool ok = true;
    // Each message count gets its own folder, work folder and config. The 1,000-message set is
    // measured first.
    for (const int messages : {1000, 100}) {
        const std::string set = root + "/m" + std::to_string(messages);
        ::mkdir(set.c_str(), 0700);
        const std::string work = set + "/work";
        ::mkdir(work.c_str(), 0700);
        // One mailbox section per maildir, with phone numbers counting up from 200 (box0 is 200).
        std::string config = "[Gateway]\nUser=bench\n";
        std::vector<std::string> maildirs;
        const auto made = Clock::now();
        // Making stops at the first failed fill. Because ok stays false, neither this set nor the
        // next is measured, and the program exits with 1.
        for (int m = 0; m < mailboxes && ok; ++m) {
            const std::string maildir = set + "/box" + std::to_string(m);
            MakeMaildir(maildir);
            ok = FillMailbox(maildir, messages);
            maildirs.push_back(maildir);
            config += "[Mailbox box" + std::to_string(m) + "]\nPhone=" + std::to_string(200 + m) +
                      "\nMaildir=" + maildir + "\n";
        }
        std::fprintf(stderr, "# %d x %d messages made in %.0f ms\n", mailboxes, messages,
                     Milliseconds(Clock::now() - made));
        const std::string configPath = set + "/gateway.ini";
        FILE* file = std::fopen(configPath.c_str(), "w");
        if (file == nullptr)
            return 1;
        std::fputs(config.c_str(), file);
        std::fclose(file);
        // The variable is cleared or set before Measure initialises the gateway, so the same
        // mailboxes are timed once with inotify and once with change times.
        for (const bool inotify : {true, false}) {
            if (inotify)
                ::unsetenv("AGENTQ5_NO_INOTIFY");
            else
                ::setenv("AGENTQ5_NO_INOTIFY", "1", 1);
            Figures figures;
            if (!ok || !Measure(configPath, work, maildirs, repeat, figures)) {
                ok = false;
                break;
            }
            std::printf("%-9d %-12s %9u %9.1f ms %11.3f ms %12.2f ms\n", messages, inotify ? "inotify" : "change times",
                        figures.waiting, figures.fullRead, figures.fastTest, figures.changeRead);
            std::fflush(stdout);
        }
    }
    // With --keep the whole tree, configs and work folders included, stays in /tmp for inspection.
    if (!keep)
        RemoveTree(root);
    return ok ? 0 : 1;
}
