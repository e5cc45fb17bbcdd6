#pragma once
// The confirmation box of the update: shows the step in progress, then a large OK or NG,
// and tells the waiting sequence when the user has answered.
#include <QDialog>

#include "ui_ConfirmDlg.h"

class TConfirm1Dlg : public QDialog, public Ui::TConfirm1Dlg {
    Q_OBJECT
public:
    explicit TConfirm1Dlg(QWidget* owner);

    // 1 while the dialog waits for the user, 0 once "確認" or the close box answered.
    int FWaiting = 1;

    // Text colour of the large result label (blue for OK, red for NG).
    void SetLabel1Color(const QColor& color);

    // Below the large NG: what went wrong and what to do now; the box grows to hold it.
    void ShowCause(const QString& cause, const QStringList& advice);
    QLabel* LBCause = nullptr;

    void OKBtnClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
