// The link object: construction and its log.
#include "updater/FlashWrRx1.h"

#include <QCoreApplication>
#include <QWidget>

#include "common/port_names.h"
#include "common/timeout_clock.h"
#include "updater/core/command_line.h"
#include "updater/memo_log.h"

// The constructor does not set this pointer. The free SendBytes and FlushRx do nothing while it is
// null.
TFlashWrRXCont* FlashWrRXCont = nullptr;

TFlashWrRXCont::TFlashWrRXCont(QWidget* Owner, QPlainTextEdit* LogMemo, const TLinkSettings& Settings)
    : QObject(Owner), CommX1(new zel::platform::TComPort(this)), FLogMemo(LogMemo), FOwner(Owner),
      FSettings(Settings)
{
    connect(CommX1, &zel::platform::TComPort::RxChar, this, &TFlashWrRXCont::CommX1RxChar);
    connect(CommX1, &zel::platform::TComPort::Error, this, &TFlashWrRXCont::CommX1Error);
    connect(CommX1, &zel::platform::TComPort::DebugLine, this,
            [this](const QString& line) { AddLog(line, 0); });

    // Must come before ClearImage, which sizes the image from the window set here.
    SetTarget(FSettings.fCPUType, FSettings.fROMSize);

    const QStringList args = QCoreApplication::arguments();
    FReaderReady = 0;
    FChipInfoOk = 0;
    // args[0] is the program itself, so only the first real argument can select rewrite mode.
    FRewriteMode = args.size() > 1 && zel::IsRewriteArgument(args[1].toStdString()) ? 1 : 0;

    fDispDebugInfo = 0;
    fDispTxInfo = 1;
    fDispRecInfo = 1;

    ClearImage();

    if (FSettings.Port == 0) FSettings.Port = 1;
    CommX1->SetPort(QString::fromStdString(zel::PortNameOf(FSettings.Port)));
    CommX1->SetBaudRate(zel::platform::StrToBaudRate(QString::number(FSettings.BaudRate)));
    // A rate without an enumerator of its own is passed on as a plain number.
    if (CommX1->BaudRate() == zel::platform::TBaudRate::brCustom)
        CommX1->SetCustomBaudRate(FSettings.BaudRate);
    ApplyLineSettings();
}

TFlashWrRXCont::~TFlashWrRXCont()
{
    // CommX1 is a child object and still exists here; QObject's destructor deletes it afterwards.
    ClosePort();
    // The comparison keeps the destruction of one link from clearing a pointer to another.
    if (FlashWrRXCont == this) FlashWrRXCont = nullptr;
}

void TFlashWrRXCont::AddLog(const QString& Text, int Force)
{
    if (fDispDebugInfo == 0 && Force == 0) return;
    AppendMemoLine(FLogMemo, Text);
}

// Mode 0 starts the clock and mode 1 asks whether the time is up. As the clock is shared, a wait
// started inside another restarts the outer one's time.
int CheckTimeOut(int Mode, uint32_t Milliseconds)
{
    return zel::CheckTimeOut(Mode, Milliseconds);
}
