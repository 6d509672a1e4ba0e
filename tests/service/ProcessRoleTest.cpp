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
