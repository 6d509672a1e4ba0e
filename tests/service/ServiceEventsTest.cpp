#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "agent/service/ServiceEvents.h"

using namespace varno;

namespace {

QString eventsWritten(const std::function<void(std::FILE*)>& report)
{
    std::FILE* f = std::tmpfile();
    report(f);
    std::rewind(f);
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return QString::fromUtf8(buf, static_cast<int>(n));
}

}  // namespace

// Where no journal listens (a container, this build machine) the entry goes
// to the fallback stream in the same words, and the thread's error number is
// the one the caller had.
TEST(ServiceEvents, WithoutAJournalTheEntryGoesToTheFallbackStream)
{
    if (access("/run/systemd/journal/socket", F_OK) == 0)
        GTEST_SKIP() << "a journal listens on this machine; the journal test covers the entry";
    const QString written = eventsWritten([](std::FILE* f) {
        errno = ENOENT;
        ReportServiceEvent("Port not opened /dev/ttyS9", TEventType::Error, f);
        EXPECT_EQ(errno, ENOENT);
        ReportServiceEvent("Start", TEventType::Information, f);
    });
    EXPECT_EQ(written, "VarnoAgent error: 2: Port not opened /dev/ttyS9\nVarnoAgent: Start\n");
}
