// Runs one service operation against the system (or the offline root in
// VARNO_SYSTEMD_ROOT) and prints each box it shows and the result, so that a
// test can run it as another user.
#include <QCoreApplication>
#include <cstdio>

#include "agent/core/UserPrompt.h"
#include "agent/nls/Nls.h"
#include "agent/service/ServiceControl.h"

using namespace varno;

namespace {

class PrintingPrompt : public TUserPrompt {
public:
    void MessageBox(const QString& text, const QString& caption, Icon) override
    {
        std::printf("box: %s|%s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    }
    bool AskYesNo(const QString&, const QString&) override { return true; }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: service-op install-automatic|install-manual|remove|stop|start\n");
        return 2;
    }
    TNLS texts(QStringLiteral(VARNO_BIN_DIR));
    texts.SetLanguage(QStringLiteral("Eng"));
    texts.LoadTexts();
    texts.CloseLanguageFile();
    PrintingPrompt prompt;
    TServiceControl control(QStringLiteral("/opt/varno/agent"), prompt,
                            [&texts](int number) { return texts.GetText(number); });
    const QByteArray op = argv[1];
    if (op == "install-automatic" || op == "install-manual")
        control.InstallNTService(op == "install-manual");
    else if (op == "remove" || op == "stop")
        std::fprintf(stderr, "stopped: %d\n", control.StopNTService(op == "remove"));
    else if (op == "start")
        std::fprintf(stderr, "started: %d\n", control.StartNTService());
    else
        return 2;
    return 0;
}
