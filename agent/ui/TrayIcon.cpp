/*
 * Wraps one QSystemTrayIcon that is made on the first successful Add and kept as a child of this
 * object. Its activated signal is turned into doubleClicked or menuRequested, and other activation
 * reasons are dropped. Add shows the icon, Modify renews the picture and sets the cut tip, and
 * Delete hides it. Modify and Delete fail until an Add has made the icon. Picture draws the icon
 * in code at several sizes.
 */
#include "agent/ui/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace varno {

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {}

TTrayIcon::~TTrayIcon()
{
    // The icon is a child and is deleted by Qt; hiding it first takes it out of the notification
    // area.
    if (icon_)
        icon_->hide();
}

QIcon TTrayIcon::Picture()
{
    QIcon icon;
    // Several sizes let QIcon pick the nearest one for each place the icon is shown.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing uses 32-unit coordinates: at size 16 the factor is 0.5, so the 30-unit
        // square fills 15 pixels.
        p.scale(size / 32.0, size / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x4e, 0x8c));
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        // The handset: two ear pieces joined by a bow.
        QPainterPath handset;
        handset.moveTo(6, 13);
        handset.cubicTo(8, 5, 24, 5, 26, 13);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(handset);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3.5, 12, 7, 5), 2, 2);
        p.drawRoundedRect(QRectF(21.5, 12, 7, 5), 2, 2);
        // The lamp of a working line.
        p.setBrush(QColor(0x4c, 0xd1, 0x37));
        p.drawEllipse(QRectF(11, 19, 10, 10));
        // The painter must end before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool TTrayIcon::TrayNotify(TAction action)
{
    switch (action) {
    case TAction::Add:
        // Without a notification area no icon is made, and Modify and Delete keep failing.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        // A repeated Add reuses the icon, so the lambda is never connected twice.
        if (!icon_) {
            icon_ = new QSystemTrayIcon(this);
            connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit doubleClicked();
                else if (reason == QSystemTrayIcon::Context)
                    emit menuRequested();
            });
        }
        // The system wants a picture before it shows anything.
        icon_->setIcon(Picture());
        icon_->show();
        return true;
    case TAction::Modify:
        if (!icon_)
            return false;
        icon_->setIcon(Picture());
        // The tip is set only here, not on Add; a 100-character caption is cut to its first 63
        // characters.
        icon_->setToolTip(tip_.left(TipLength));
        return true;
    case TAction::Delete:
        if (!icon_)
            return false;
        icon_->hide();
        return true;
    }
    return false;
}

bool TTrayIcon::Visible() const { return icon_ && icon_->isVisible(); }

}  // namespace varno
