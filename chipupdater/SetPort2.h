#pragma once
// The chip updater's port dialog: the reader's port, a way into rewrite mode, and a look
// at the machine's serial devices. The speed is always 115.2 kbit/s.
#include <QButtonGroup>
#include <QDialog>
#include <QString>

#include "platform/serial/com_port.h"
#include "ui_SetPort2.h"

class TPortSetDlg2 : public QDialog, public Ui::TPortSetDlg2 {
    Q_OBJECT
public:
    // speedCode selects its radio item; a code without one selects 19.2 kbit/s.
    TPortSetDlg2(QWidget* owner, zel::platform::TBaudRate speedCode);

    // Lists the machine's ports in ComComboBox1 and selects the port's current name
    // (the first port when that name is not among them).
    void BindComComboBox(const zel::platform::TComPort* port);
    // The COM name chosen in ComComboBox1; empty when the list is empty.
    QString ChosenPortName() const;

    // The speed code handed back after "OPEN".
    zel::platform::TBaudRate SpeedCode() const { return FSpeedCode; }
    int RGComSpeedItemIndex() const;  // -1 when no item is checked

    void FormShow();
    void OKBtnClick();
    void BTCheckPortClick();
    void RewriteButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowDeviceOfChoice();

    QString FInitialCaption;
    zel::platform::TBaudRate FSpeedCode;
    QButtonGroup FSpeedGroup;
};

// The radio item of a speed code (item 1 for a code without one), and back (br19200 for
// no item).
int SpeedItemOfCode(zel::platform::TBaudRate code);
zel::platform::TBaudRate SpeedCodeOfItem(int item);
