#pragma once
#include <QApplication>
#include <QByteArray>

namespace varno::test {

// The one widget application of a test program, made on first use, on Qt's
// offscreen platform: windows are real widgets with real geometry, events
// and focus, drawn into memory instead of onto a display.
inline void EnsureWidgetApplication()
{
    static int argc = 1;
    static char name[] = "varno-ui-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        new QApplication(argc, argv);
    }
}

}  // namespace varno::test
