#pragma once
// The port dialog of the start-up: the user picks the reader's serial port, may switch to
// rewrite mode, and may look at the machine's serial devices.
#include <QButtonGroup>
#include <QDialog>
#include <QStringList>

#include "ui_OpenCom1.h"

class TOpenCom1Dlg : public QDialog, public Ui::TOpenCom1Dlg {
    Q_OBJECT
public:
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

    void LBComPortClick();
    void LBComPortDblClick(Qt::KeyboardModifiers modifiers);
    void Button1Click();
    void MnBtErrClick();

    // The role of an LBComPort item that holds the device text.
    static constexpr int kDeviceRole = Qt::UserRole + 1;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int& FRewriteMode;
    QButtonGroup FSpeedGroup;
};
