#pragma once
#include <QString>
#include <functional>

#include "agent/core/UserPrompt.h"
#include "agent/service/Systemctl.h"

namespace varno {

// The agent as a systemd service "varno-agent.service": asking whether it is
// known and running, installing, stopping, removing and starting it. What
// systemctl refuses is shown in a box (ShowSystemError).
class TServiceControl {
public:
    static constexpr const char* UnitName = "varno-agent.service";
    // Start-type index: automatic (enabled), manual (disabled), none (other).
    static constexpr int StartAutomatic = 0;
    static constexpr int StartManual = 1;
    static constexpr int StartOther = -1;

    // programPath: the running program, named by a unit the agent writes.
    // text: the agent's message texts (caption 137, access denied 200).
    TServiceControl(QString programPath, TUserPrompt& prompt, std::function<QString(int)> text,
                    TSystemctl systemctl = TSystemctl());

    // The machine runs systemd (a service can exist at all).
    bool Available() const { return systemctl_.Available(); }
    const TSystemctl& Systemctl() const { return systemctl_; }

    // Whether the unit is known. When it is, startType and running are set
    // where systemd tells them; a query that fails leaves them as they were.
    // On a machine without systemd: false, and no box.
    bool QueryNTService(int& startType, bool& running);
    // Known and not inactive or failed.
    bool IsNTServiceActive();
    // Writes the agent's unit when no unit of that name is installed, then
    // makes the start type automatic (enabled) or manual (not enabled). The
    // service is not started.
    void InstallNTService(bool manualStart);
    // Stops the service, waiting in one-second steps while it deactivates;
    // with remove, disables it and deletes its unit file if the agent wrote
    // it, whether or not it stopped. true when it ended stopped.
    bool StopNTService(bool remove);
    void ChangeNTService(bool install, bool manualStart, bool remove);
    // Starts the service; true when it started.
    bool StartNTService();
    // systemctl's own words in a box with caption 137; a refusal for want of
    // rights becomes text 200.
    void ShowSystemError(const QString& systemText);

private:
    struct TUnitState {
        bool Known = false;
        QString UnitFileState;  // enabled, disabled, static, ...
        QString ActiveState;    // inactive, active, deactivating, ...
    };
    // false when systemctl could not tell; why is in *error.
    bool ReadUnitState(TUnitState& state, QString* error) const;
    // The same, with a failed query shown; a machine without systemd gives
    // false, shown only where showNoSystemd asks for it.
    bool LookUpUnit(TUnitState& state, bool showNoSystemd);
    QString UnitFilePath() const;
    // One systemctl call; a failure is shown.
    bool RunShown(const QStringList& arguments);

    QString programPath_;
    TUserPrompt& prompt_;
    std::function<QString(int)> text_;
    TSystemctl systemctl_;
};

}  // namespace varno
