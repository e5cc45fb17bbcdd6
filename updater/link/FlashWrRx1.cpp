// The link object: construction, its log and its clock.
#include "updater/link/FlashWrRx1.h"

#include <QCoreApplication>

#include "common/port_names.h"
#include "updater/core/command_line.h"

// Null until a link is assigned from outside this file; the destructor clears it again.
TFlashWrRXCont* FlashWrRXCont = nullptr;

namespace {

// A given log is passed through and stays its owner's; otherwise a new one is made, and own keeps
// it alive for the link.
zel::platform::MemoLog* LogOrOwn(zel::platform::MemoLog* given, std::unique_ptr<zel::platform::MemoLog>& own)
{
    if (given) return given;
    own = std::make_unique<zel::platform::MemoLog>(nullptr, zel::platform::MemoLog::Options{});
    return own.get();
}

}  // namespace

// The initialisers depend on the order of the members in the class: FOwnLog must come before
// FLogMemo, since LogOrOwn may fill it, and FLogMemo before the three display switches, which are
// references into that log.
TFlashWrRXCont::TFlashWrRXCont(QObject* Owner, zel::platform::MemoLog* LogMemo, const TLinkSettings& Settings)
    : QObject(Owner),
      CommX1(new zel::platform::TComPort(this)),
      FLogMemo(LogOrOwn(LogMemo, FOwnLog)),
      FOwner(Owner),
      FSettings(Settings),
      fDispDebugInfo(FLogMemo->fDispDebugInfo),
      fDispTxInfo(FLogMemo->fDispTxInfo),
      fDispRecInfo(FLogMemo->fDispRecInfo)
{
    connect(CommX1, &zel::platform::TComPort::RxChar, this, &TFlashWrRXCont::CommX1RxChar);
    connect(CommX1, &zel::platform::TComPort::Error, this, &TFlashWrRXCont::CommX1Error);
    connect(CommX1, &zel::platform::TComPort::DebugLine, this, [this](const QString& line) { AddLog(line, 0); });

    SetTarget(FSettings.fCPUType, FSettings.fROMSize);

    const QStringList args = QCoreApplication::arguments();
    FReaderReady = 0;
    FChipInfoOk = 0;
    // args[0] is the program itself, so only the first real argument can select rewrite mode; the
    // same word further along is ignored.
    FRewriteMode = args.size() > 1 && zel::IsRewriteArgument(args[1].toStdString()) ? 1 : 0;

    // The display switches are the log's, which the window set before it made the link.
    ClearImage();

    // Port 0 counts as not chosen and becomes port 1, in the link's own copy of the settings.
    if (FSettings.Port == 0) FSettings.Port = 1;
    CommX1->SetPort(QString::fromStdString(zel::PortNameOf(FSettings.Port)));
    CommX1->SetBaudRate(zel::platform::StrToBaudRate(QString::number(FSettings.BaudRate)));
    // brCustom carries no rate of its own, so the number itself has to be handed over as well.
    if (CommX1->BaudRate() == zel::platform::TBaudRate::brCustom) CommX1->SetCustomBaudRate(FSettings.BaudRate);
    ApplyLineSettings();
}

// The cast selects the MemoLog constructor, as a bare nullptr would fit both. The null makes the
// link create its own log, which gets its memo only after that constructor has finished.
TFlashWrRXCont::TFlashWrRXCont(QObject* Owner, QPlainTextEdit* LogMemo, const TLinkSettings& Settings)
    : TFlashWrRXCont(Owner, static_cast<zel::platform::MemoLog*>(nullptr), Settings)
{
    FLogMemo->SetMemo(LogMemo);
    // A link with a log of its own starts with the switches the link has always started
    // with; one that shares its window's log goes by the window's.
    fDispDebugInfo = 0;
    fDispTxInfo = 1;
    fDispRecInfo = 1;
}

// The port is closed while the log and the ring still exist; CommX1 is a child object, deleted by
// QObject's destructor after this class's members are gone.
TFlashWrRXCont::~TFlashWrRXCont()
{
    ClosePort();
    // Only the link that the global points at clears it, so the end of another link leaves it
    // alone.
    if (FlashWrRXCont == this) FlashWrRXCont = nullptr;
}

void TFlashWrRXCont::AddLog(const QString& Text, int Force)
{
    FLogMemo->Add(Text, Force != 0);
}

void TFlashWrRXCont::AddLog(const zel::platform::TwoLanguageLine& Line, int Force)
{
    FLogMemo->Add(Line, Force != 0);
}

void TFlashWrRXCont::Failure(const QString& Text, int Force)
{
    AddLog(Text, Force);
    // Calling an empty std::function would throw, hence the test of FFailureSaid itself.
    if ((Force != 0 || fDispDebugInfo != 0) && FFailureSaid) FFailureSaid(Text);
}

void TFlashWrRXCont::Failure(const zel::platform::TwoLanguageLine& Line, int Force)
{
    AddLog(Line, Force);
    if ((Force != 0 || fDispDebugInfo != 0) && FFailureSaid) FFailureSaid(Line.english);
}

int TFlashWrRXCont::CheckTimeOut(int Mode, uint32_t Milliseconds)
{
    return FClock.CheckTimeOut(Mode, Milliseconds);
}
