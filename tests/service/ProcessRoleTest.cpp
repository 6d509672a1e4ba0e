#include <gtest/gtest.h>

#include "agent/service/ProcessRole.h"

using namespace varno;

TEST(ProcessRole, ServiceWordAnywhereInTheTailCaseSensitive)
{
    struct Case {
        QStringList arguments;
        bool serviceMode;
    };
    const Case cases[] = {
        {{"/usr/lib/varno-agent/agent", "/service"}, true},
        {{"agent", "/hide", "/service"}, true},
        // Inside another argument, a path among them.
        {{"agent", "--log=/srv/service/agent.log"}, true},
        {{"agent", "x/servicex"}, true},
        {{"agent", "/SERVICE"}, false},
        {{"agent", "/Service"}, false},
        {{"agent"}, false},
        // The program's own path is not part of the tail.
        {{"/opt/service/agent"}, false},
        {{"agent", "/serv", "ice"}, false},
    };
    for (const Case& c : cases) {
        const TProcessRole role = DecideProcessRole(c.arguments);
        EXPECT_EQ(role.ServiceMode, c.serviceMode) << c.arguments.join(' ').toStdString();
        EXPECT_FALSE(role.ServiceActive);
    }
}

TEST(ProcessRole, TheServiceNeverWantsADisplay)
{
    qputenv("DISPLAY", ":7");
    TProcessRole service;
    service.ServiceMode = true;
    TProcessRole window;
    EXPECT_TRUE(RunsHeadless(service));
    EXPECT_FALSE(RunsHeadless(window));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_TRUE(RunsHeadless(window));
}

// A display that does not answer is found before the window would fail on it.
TEST(ProcessRole, DisplayThatDoesNotAnswerIsFound)
{
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    struct Case {
        const char* display;
        bool reachable;
    };
    const Case cases[] = {
        {":987", false},            // no X server on this number
        {"unix:987.0", false},      // the same, spelled out
        {"not-a-display", false},   // no number
        {"", false},                // nothing set
        {"remotehost:10.0", true},  // another host: taken on trust
    };
    for (const Case& c : cases) {
        qputenv("DISPLAY", c.display);
        QString why;
        EXPECT_EQ(DisplayReachable(&why), c.reachable) << c.display;
        EXPECT_EQ(why.isEmpty(), c.reachable) << c.display << ": " << why.toStdString();
    }
    qputenv("DISPLAY", ":987");
    qputenv("WAYLAND_DISPLAY", "/nonexistent/wayland-0");
    QString why;
    EXPECT_FALSE(DisplayReachable(&why));
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
}
