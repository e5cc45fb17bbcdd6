#pragma once
// The wait box shown while the port search probes for the reader.
#include <QDialog>

#include "ui_Guage1.h"

class TGuage1Dlg : public QDialog, public Ui::TGuage1Dlg {
    Q_OBJECT
public:
    explicit TGuage1Dlg(QWidget* owner);

    // Keeps the box above other windows while a probe runs.
    void SetStayOnTop(bool onTop);
};
