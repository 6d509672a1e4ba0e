#pragma once
#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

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
        // The offscreen platform says for every raise and size hint that it
        // has none; the rest of Qt's messages stay.
        static const QtMessageHandler next = qInstallMessageHandler(nullptr);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("This plugin does not support")))
                next(type, context, text);
        });
    }
}

}  // namespace varno::test
