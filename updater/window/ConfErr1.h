#pragma once
// The rewrite-mode settings: whether the next write is a rewrite after a failed one.
#include <QDialog>

#include "ui_ConfErr1.h"

class TConfErrDlg : public QDialog, public Ui::TConfErrDlg {
    Q_OBJECT
public:
    explicit TConfErrDlg(QWidget* owner);
};
