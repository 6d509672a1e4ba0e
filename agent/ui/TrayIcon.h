#pragma once
#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace varno {

// The agent's icon in the notification area. The icon is added once (at the
// first hide, or at the first tick of a hidden start) and stays until
// shutdown; its tip is the window's caption of that first time.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    enum class TAction { Add = 0, Modify = 1, Delete = 2 };
    // The tip is cut to what the notification area takes.
    static constexpr int TipLength = 63;

    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    // Whether the notification area took the action; adding fails where the
    // desktop has none (the window is then minimised instead of hidden).
    bool TrayNotify(TAction action);
    void SetTip(const QString& tip) { tip_ = tip; }
    const QString& Tip() const { return tip_; }
    // Whether the icon is in the notification area now.
    bool Visible() const;
    QSystemTrayIcon* Icon() const { return icon_; }

    // Our own picture: a handset over the line's lamp.
    static QIcon Picture();

signals:
    void doubleClicked();
    // A right click: where the menu belongs.
    void menuRequested();

private:
    QSystemTrayIcon* icon_ = nullptr;
    QString tip_;
};

}  // namespace varno
