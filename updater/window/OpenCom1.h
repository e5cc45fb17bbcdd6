#pragma once
// The port dialog of the start-up: the user picks the reader's serial port, may switch to
// rewrite mode, and may look at the machine's serial devices.
#include <QButtonGroup>
#include <QDialog>
#include <QStringList>
#include <functional>

#include "ui_OpenCom1.h"
#include "updater/core/reader_detection.h"

namespace zel::platform {
class SerialDeviceWatch;
}

class TOpenCom1Dlg : public QDialog, public Ui::TOpenCom1Dlg {
    Q_OBJECT
public:
    // Asks one port, once, whether a reader answers; the link provides it.
    using TPortProbe = std::function<TPortAnswer(const QString& comName)>;

    // rewriteMode is the link's flag, which the rewrite settings may change.
    TOpenCom1Dlg(QWidget* owner, int& rewriteMode);

    // Adds COM names to LBComPort; each item's text stays the bare name that the flow
    // reads, the device it stands for is shown beside it and in its tooltip.
    void AddPorts(const QStringList& comNames);
    // The same with the device texts known already (one per name).
    void AddPorts(const QStringList& comNames, const QStringList& devices);
    // Index of the selected LBComPort entry, -1 when none.
    int SelectedPortIndex() const;
    void SelectPort(int index);
    QString SelectedPortText() const;

    int RGComSpeedItemIndex() const;  // -1 when no item is checked
    void SetRGComSpeedItemIndex(int index);

    // The list as the port map has it now; the selected name stays selected while it is
    // there, otherwise the start port (SetStartPort) is preselected as at the start.
    void RefreshPorts();
    void SetStartPort(int port) { FStartPort = port; }
    void SetPortProbe(TPortProbe probe) { FProbe = std::move(probe); }

    void LBComPortClick();
    // "Open": with no port listed it says so and the dialog stays.
    void OKBtnClick();
    // "R/Wを探す": asks every listed port once (busy ones are skipped) and selects the
    // single one that answered; never in rewrite mode.
    void BtFindRWClick();
    void LBComPortDblClick(Qt::KeyboardModifiers modifiers);
    void Button1Click();
    void MnBtErrClick();

    // The role of an LBComPort item that holds the device text.
    static constexpr int kDeviceRole = Qt::UserRole + 1;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRewriteMode();

    int& FRewriteMode;
    int FStartPort = 1;
    TPortProbe FProbe;
    zel::platform::SerialDeviceWatch* FWatch = nullptr;
    QButtonGroup FSpeedGroup;
};
